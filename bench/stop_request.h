#pragma once

#include <atomic>
#include <chrono>
#include <thread>

namespace trellion::bench {

// Set by SIGINT or SIGTERM: every loop and wait of the store benchmark ends at its next look.
inline std::atomic<bool> stopRequested{false};

// Sleeps until when, looking at the stop request every 50 ms; false when it was made.
template <typename Clock> bool sleepUntil(typename Clock::time_point when)
{
    while (!stopRequested.load()) {
        const auto now = Clock::now();
        if (now >= when) {
            return true;
        }
        std::this_thread::sleep_for(std::min<typename Clock::duration>(
            when - now,
            std::chrono::duration_cast<typename Clock::duration>(std::chrono::milliseconds(50))));
    }
    return false;
}

} // namespace trellion::bench
