#pragma once

#include "arp/shared/arp_resolver.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

// The plan of a wide sweep: which address to ask next and when, at a fixed rate, with
// repeats only for addresses that have not answered, and when the sweep may end. No clock and
// no network of its own: the sender hands it the time, so that the plan is tested with
// made-up times.
namespace trellion::arp {

// Requests per second. A broadcast goes over Wi-Fi at the lowest basic rate: at 1 Mbit/s one
// ARP request holds the air for about 1 ms, so 250 a second take about a quarter of the air of
// an access point, and a wired network does not notice them (about 170 kbit/s with framing;
// a common ARP scanner's default of 256 kbit/s is about 380 requests a second). The most a
// user may ask for keeps below 2 Mbit/s of broadcasts, which every host must take in.
inline constexpr int WideSweepDefaultRate = 250;
inline constexpr int WideSweepLeastRate = 10;
inline constexpr int WideSweepMostRate = 2000;
// Requests for an address that stays silent: the first and one repeat, as many as a common ARP
// scanner sends by default. The repeat finds the hosts that miss or ignore a first request;
// a third found no further host in the lab and would cost half as much air again.
inline constexpr int WideSweepAsks = 2;
// The shortest wait after the sweep's last request (see SweepPlanSettings::leastEndWait).
inline constexpr std::chrono::milliseconds WideSweepLeastEndWait{150};

struct SweepPlanSettings
{
    // Requests per second; the sender never gets ahead of it (the first t seconds hold at most
    // rate x t + 1 requests).
    int rate = WideSweepDefaultRate;
    // Each address is asked at most asks times, repeatAfter apart while it has not answered, and
    // its answer counts until lastWait after its last request: with the defaults until 800 ms
    // after the first, as the raw path waits for one address (arp/shared/arp_resolver.h).
    int asks = WideSweepAsks;
    std::chrono::milliseconds repeatAfter = RawRetransmitInterval;
    std::chrono::milliseconds lastWait = RawWait - (WideSweepAsks - 1) * RawRetransmitInterval;
    // The sweep itself ends, once nothing is left to send, twice the slowest answer seen so far
    // after its last request (counted from the request before each answer), but at least this
    // long and at most lastWait; before any answer, lastWait. Equal to lastWait: always the
    // whole wait.
    std::chrono::milliseconds leastEndWait = WideSweepLeastEndWait;
};

class SweepSchedule final
{
public:
    using Clock = std::chrono::steady_clock;

    // The addresses first to last (host order), asked in that order; start: when the first
    // request may go out.
    SweepSchedule(uint32_t first, uint32_t last, const SweepPlanSettings& settings,
                  Clock::time_point start);

    // The address to ask at now, when one is due and the rate allows a request; a repeat
    // that has come due goes before an address not yet asked. Counts the request as sent.
    // Requests go out 1/rate apart and never ahead of that schedule; a sender that woke late
    // catches up on the last 250 ms of it at twice the rate.
    std::optional<uint32_t> nextRequest(Clock::time_point now);
    // When nextRequest may next give an address (for the sender's sleep); the end of the
    // sweep when nothing is left to send.
    Clock::time_point nextWake(Clock::time_point now) const;

    // An answer from target. True for the first answer of an address of the sweep that is
    // still waited for; false for repeats, strangers and answers after the last wait. Every
    // answer of an asked address, counted or not, times the sweep's end wait.
    bool answer(uint32_t target, Clock::time_point now);
    // An address that needs no request (one of our own): answered without asking.
    void settleWithoutAsking(uint32_t target);

    // Nothing left to send, and every address answered or past its last wait.
    bool finished(Clock::time_point now) const;
    // Stop: no request from now on; the sweep still ends after the last wait of those sent.
    void stop(Clock::time_point now);

    std::size_t addresses() const { return m_state.size(); }
    int asked() const { return m_asked; }        // addresses asked at least once
    long requests() const { return m_requests; } // requests sent in all
    int answered() const { return m_answered; }
    // Addresses asked and neither answered nor past their last wait; bounded by the rate.
    int outstanding(Clock::time_point now) const;
    // About how long the rest takes at the rate, from what the sweep has seen so far.
    std::chrono::milliseconds timeLeft(Clock::time_point now) const;
    // How long the sweep waits after its last request, from the answers seen so far.
    std::chrono::milliseconds endWait() const;

private:
    struct Repeat
    {
        uint32_t index;
        Clock::time_point due;
    };
    struct AddressState
    {
        uint8_t asks = 0;
        bool answered = false;
        Clock::time_point lastAsked{};
    };
    bool waitedFor(const AddressState& state, Clock::time_point now) const;
    Clock::time_point endsAt() const { return m_lastSent + endWait(); }

    uint32_t m_first;
    SweepPlanSettings m_settings;
    Clock::duration m_interval;
    std::vector<AddressState> m_state;
    std::deque<Repeat> m_repeats; // due times in order: every request adds the same delay
    uint32_t m_nextNew = 0;       // index of the next address not yet asked
    Clock::time_point m_nextSendAt;
    Clock::time_point m_nextFastAt; // the pace of catching up: twice the rate
    Clock::time_point m_lastSent{};
    Clock::duration m_slowestAnswer = Clock::duration::min(); // none yet
    bool m_stopped = false;
    int m_asked = 0;
    long m_requests = 0;
    int m_answered = 0;
};

} // namespace trellion::arp
