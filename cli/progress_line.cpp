/*
 * Redraws a status line from its own thread while a sweep runs, reading counters that the sweep
 * changes. The destructor sets m_done under the mutex, wakes the thread, joins it and wipes the
 * line.
 */
#include "cli/progress_line.h"

#include <chrono>

namespace trellion::cli {

ProgressLine::ProgressLine(std::FILE* terminal, const SweepCounters& counters, int addresses)
    : m_terminal(terminal), m_counters(counters), m_addresses(addresses)
{
    m_thread = std::thread([this] {
        const auto start = std::chrono::steady_clock::now();
        std::unique_lock lock(m_mutex);
        // A false result means 100 ms passed without the end, so a sweep shorter than that draws
        // nothing.
        while (!m_wake.wait_for(lock, std::chrono::milliseconds(100), [this] { return m_done; })) {
            draw(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
    });
}

ProgressLine::~ProgressLine()
{
    {
        const std::lock_guard lock(m_mutex);
        m_done = true;
    }
    m_wake.notify_all();
    m_thread.join();
    // Only after the join, or a late draw could follow the wipe.
    std::fputs("\r\033[K", m_terminal);
    std::fflush(m_terminal);
}

void ProgressLine::draw(double seconds)
{
    std::fprintf(m_terminal, "\r\033[Kasked %d/%d  found %d  %.1f s", m_counters.asked.load(),
                 m_addresses, m_counters.found.load(), seconds);
    if (const int left = m_counters.secondsLeft.load(); left >= 0) {
        std::fprintf(m_terminal, "  about %d s left", left);
    }
    std::fflush(m_terminal);
}

} // namespace trellion::cli
