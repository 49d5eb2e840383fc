/*
 * Hands out send times one spacing apart under a mutex and lets each caller sleep outside it, so a
 * waiting caller does not hold up another's reservation.
 */
#include "arp/kernel/arp_send_pacer.h"

#include <algorithm>
#include <thread>

namespace trellion::arp {
namespace {

// How often a caller waiting for its slot looks at its stop flag.
constexpr std::chrono::milliseconds StopCheckInterval{20};

} // namespace

SendPacer::Clock::time_point SendPacer::reserve(Clock::time_point now)
{
    const std::lock_guard lock(m_mutex);
    // With a spacing of 10 ms, calls at 0, 3 and 50 ms get the slots 0, 10 and 50: idle time is
    // not saved up for a burst.
    const Clock::time_point slot = m_last ? std::max(now, *m_last + m_spacing) : now;
    m_last = slot;
    return slot;
}

std::optional<SendPacer::Clock::time_point>
SendPacer::waitForTurn(const std::atomic<bool>& stopRequested)
{
    const Clock::time_point slot = reserve(Clock::now());
    for (;;) {
        if (stopRequested.load()) {
            return std::nullopt;
        }
        const Clock::time_point now = Clock::now();
        if (now >= slot) {
            return slot;
        }
        std::this_thread::sleep_for(std::min<Clock::duration>(slot - now, StopCheckInterval));
    }
}

} // namespace trellion::arp
