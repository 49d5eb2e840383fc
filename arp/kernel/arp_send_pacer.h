#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>

// Spaces out the sends of one sweep's concurrent callers. On the kernel path every first send to
// an address makes the kernel broadcast an ARP request, which every machine on the segment has to
// take in; a sweep's 254 broadcasts in one burst overflow the receive queues of busy machines,
// and a host that never saw the first request and answers only a repeated one is then missed.
namespace trellion::arp {

class SendPacer final
{
public:
    using Clock = std::chrono::steady_clock;

    explicit SendPacer(Clock::duration spacing) : m_spacing(spacing) {}

    // The caller's time to send: now, or one spacing after the slot given last, whichever is
    // later. Slots go out in the order callers ask.
    Clock::time_point reserve(Clock::time_point now);

    // Reserves a slot and sleeps until it. Nothing when stopRequested is set before the slot
    // comes (the caller then sends nothing); otherwise the slot's time.
    std::optional<Clock::time_point> waitForTurn(const std::atomic<bool>& stopRequested);

private:
    const Clock::duration m_spacing;
    std::mutex m_mutex;
    std::optional<Clock::time_point> m_last;
};

} // namespace trellion::arp
