#pragma once

#include "cli/core_sweep.h"

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

namespace trellion::cli {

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
