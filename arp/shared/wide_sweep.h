#pragma once

#include "arp/shared/arp_frame.h"
#include "arp/shared/sweep_schedule.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

// A sweep whose threads do not grow with the range: one sender works through a SweepSchedule
// at its rate, one reader hands in the answers, and the schedule's table says which addresses
// are still waited for. The window's sweep asks one address per thread instead.
namespace trellion::arp {

struct WideSweepHost
{
    uint32_t address = 0;
    MacAddress mac{};
};

struct WideSweepProgress
{
    int asked = 0; // addresses asked at least once
    int found = 0; // hosts that answered
    long requests = 0;
    std::chrono::milliseconds timeLeft{0};
};

struct WideSweepResult
{
    std::vector<WideSweepHost> hosts; // in address order, each with its first answer
    long requests = 0;                // requests sent in all
};

class WideSweep final
{
public:
    using Send = std::function<void(uint32_t target)>;
    using Progress = std::function<void(const WideSweepProgress&)>;
    // Whether a new request may go out now (the kernel path's bound on the entries it holds);
    // asked before each request, and again a little later when it says no.
    using Room = std::function<bool()>;

    WideSweep(uint32_t first, uint32_t last, const SweepPlanSettings& settings);

    // From the reader: an answer from address. Only the first answer of an address that is
    // still waited for is kept.
    void takeAnswer(uint32_t address, const MacAddress& mac);
    // An address that needs no request (one of our own) and its MAC.
    void settleWithoutAsking(uint32_t address, const MacAddress& mac);

    // Sends on the calling thread until the sweep ends. Once stop is set no request goes out;
    // answers to those sent still count until their wait ends. progress is called on this
    // thread about ten times a second.
    WideSweepResult run(const Send& send, const std::atomic<bool>& stop, const Progress& progress,
                        const Room& room = {});

private:
    std::mutex m_mutex;
    SweepSchedule m_schedule;
    std::vector<WideSweepHost> m_hosts;
};

} // namespace trellion::arp
