/*
 * Drives a sweep on the calling thread: each round checks for a stop, reports progress, tests for
 * the end, and then sends one request or sleeps. Answers come in from another thread, so one mutex
 * guards the schedule and the host list. run() gives it up around callbacks and sleeps, which
 * keeps the reader from waiting on them.
 */
#include "arp/shared/wide_sweep.h"

#include <algorithm>
#include <thread>

namespace trellion::arp {
namespace {

using Clock = SweepSchedule::Clock;

// The sender looks at the stop flag and reports progress at least this often.
constexpr std::chrono::milliseconds LongestSleep{50};
constexpr std::chrono::milliseconds ProgressPeriod{100};
constexpr std::chrono::milliseconds RoomRetry{5};

} // namespace

WideSweep::WideSweep(uint32_t first, uint32_t last, const SweepPlanSettings& settings)
    : m_schedule(first, last, settings, Clock::now())
{}

void WideSweep::takeAnswer(uint32_t address, const MacAddress& mac)
{
    const std::lock_guard lock(m_mutex);
    if (m_schedule.answer(address, Clock::now())) {
        m_hosts.push_back({address, mac});
    }
}

void WideSweep::settleWithoutAsking(uint32_t address, const MacAddress& mac)
{
    const std::lock_guard lock(m_mutex);
    m_schedule.settleWithoutAsking(address);
    m_hosts.push_back({address, mac});
}

WideSweepResult WideSweep::run(const Send& send, const std::atomic<bool>& stop,
                               const Progress& progress, const Room& room)
{
    Clock::time_point lastProgress{};
    std::unique_lock lock(m_mutex);
    bool stopped = false;
    for (;;) {
        const Clock::time_point now = Clock::now();
        if (stop.load() && !stopped) {
            m_schedule.stop(now);
            stopped = true;
        }
        if (progress && now - lastProgress >= ProgressPeriod) {
            const WideSweepProgress status{m_schedule.asked(), m_schedule.answered(),
                                           m_schedule.requests(), m_schedule.timeLeft(now)};
            lastProgress = now;
            lock.unlock();
            progress(status);
            lock.lock();
        }
        if (m_schedule.finished(now)) {
            break;
        }
        // Room is asked only when the pace allows a request, and not after a stop, when none goes
        // out.
        if (room && !stopped && m_schedule.nextWake(now) <= now) {
            lock.unlock();
            const bool mayAsk = room();
            lock.lock();
            if (!mayAsk) {
                lock.unlock();
                std::this_thread::sleep_for(RoomRetry);
                lock.lock();
                // Starting over keeps the stop flag, progress and the end of the sweep checked
                // while there is no room.
                continue;
            }
        }
        // The schedule records the request before it is sent, so an answer that arrives while send
        // is still running already counts.
        if (const std::optional<uint32_t> target = m_schedule.nextRequest(now)) {
            lock.unlock();
            send(*target);
            lock.lock();
            continue;
        }
        // An end 400 ms away is approached in steps of at most 50 ms, as answers taken meanwhile
        // can move it.
        const Clock::time_point wake = std::min(m_schedule.nextWake(now), now + LongestSleep);
        lock.unlock();
        std::this_thread::sleep_until(wake);
        lock.lock();
    }
    // Copied under the lock, since the reader may still be adding hosts.
    WideSweepResult result{m_hosts, m_schedule.requests()};
    std::sort(result.hosts.begin(), result.hosts.end(),
              [](const WideSweepHost& a, const WideSweepHost& b) { return a.address < b.address; });
    // The closing report ignores the period, so the final counts always reach the caller.
    if (progress) {
        const WideSweepProgress status{m_schedule.asked(), m_schedule.answered(),
                                       m_schedule.requests(), std::chrono::milliseconds(0)};
        lock.unlock();
        progress(status);
    }
    return result;
}

} // namespace trellion::arp
