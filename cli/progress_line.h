#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

namespace trellion::cli {

// What the line shows, written by the sweep's threads.
struct SweepCounters
{
    std::atomic<int> asked{0};        // addresses whose ARP question has gone out
    std::atomic<int> found{0};        // hosts that answered
    std::atomic<int> secondsLeft{-1}; // estimated by the wide sweep; -1: no estimate
};

// "asked 120/254  found 7  0.4 s" on one line of a terminal, redrawn while a sweep runs and
// wiped when it ends; "  about 12 s left" when the sweep estimates its end.
class ProgressLine final
{
public:
    ProgressLine(std::FILE* terminal, const SweepCounters& counters, int addresses);
    ~ProgressLine(); // wipes the line
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

private:
    void draw(double seconds);

    std::FILE* m_terminal;
    const SweepCounters& m_counters;
    int m_addresses;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_done = false;
    std::thread m_thread;
};

} // namespace trellion::cli
