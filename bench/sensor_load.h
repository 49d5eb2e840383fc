#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace trellion::bench {

using Clock = std::chrono::steady_clock;

// When a backend's sensors record: all of them at begin + round * period, for rounds rounds.
struct LoadPlan
{
    int sensors = 50;
    int rounds = 6;
    Clock::duration period = std::chrono::seconds(10);
    Clock::time_point begin;
};

// What one backend's sensors measured.
struct LoadFigures
{
    std::vector<double> firstMs; // the networks' first sweeps (all devices new)
    std::vector<double> laterMs; // the sweeps after, with their changes
    // From each round's scheduled start to its last recording's end, in ms.
    std::vector<double> roundSpansMs;
    long events = 0;
    long wrongEvents = 0;
    long failures = 0; // recordings the store refused, or stores that did not open
    int fewestHosts = 0;
    int mostHosts = 0;
    std::vector<std::string> faults; // the first of them, in words
};

// The sensors of one backend: one thread and one DeviceStore each, every sensor its own
// network (SensorNetwork), recording at the same moments, each recording's events checked.
class SensorLoad final
{
public:
    // location gives sensor i's store.
    SensorLoad(std::function<std::string(int)> location, const LoadPlan& plan);
    ~SensorLoad();
    SensorLoad(const SensorLoad&) = delete;
    SensorLoad& operator=(const SensorLoad&) = delete;

    // Waits for every sensor's last round (or a stop request); the figures.
    LoadFigures finish();

private:
    void runSensor(int index);
    void fault(const std::string& text);

    std::function<std::string(int)> m_location;
    LoadPlan m_plan;
    std::mutex m_mutex;
    LoadFigures m_figures;
    std::vector<Clock::time_point> m_roundEnds;
    std::vector<std::thread> m_threads;
};

double percentile(std::vector<double> values, double percent);

} // namespace trellion::bench
