/*
 * Runs one thread per simulated sensor, each recording its network's sweeps through a store handle
 * of its own at scheduled moments, and gathers timings and event checks in one shared LoadFigures.
 * The constructor starts the threads, runSensor opens the store and then prepares, waits, records
 * and checks round by round, and finish joins the threads before it works out the round spans.
 * While threads run, m_figures and m_roundEnds are touched under m_mutex; finish needs no lock
 * because its joins come first. percentile stands apart and serves whoever prints the figures.
 */
#include "bench/sensor_load.h"

#include "bench/sensor_network.h"
#include "bench/stop_request.h"
#include "devices/device_store.h"

#include <algorithm>
#include <cmath>

namespace trellion::bench {
namespace {

constexpr devices::Time FirstStarted = 1'800'000'000;
// The sweeps' own times are 10 s apart however fast the run goes.
constexpr devices::Time SimulatedPeriod = 10;
constexpr std::size_t FaultsKept = 20;

// 60 hosts for the first sensor up to 249 for the last, evenly between.
int residentsOf(int index, int sensors)
{
    // Multiplying before dividing keeps the integer steps even: of 50 sensors, index 1 gets 60 +
    // 189 / 49 = 63 and index 49 gets 249. A single sensor would divide by zero, hence the case
    // before it.
    return sensors <= 1 ? 60 : 60 + (249 - 60) * index / (sensors - 1);
}

} // namespace

// Each round's end starts out as plan.begin, which is no later than any round's scheduled start;
// finish recognizes by it a round in which nothing was recorded.
SensorLoad::SensorLoad(std::function<std::string(int)> location, const LoadPlan& plan)
    : m_location(std::move(location)), m_plan(plan),
      m_roundEnds(static_cast<std::size_t>(plan.rounds), plan.begin)
{
    // Above any count a network can reach, so the first recording replaces it. It is set before
    // the threads start, since they update it.
    m_figures.fewestHosts = 255;
    for (int index = 0; index < plan.sensors; ++index) {
        m_threads.emplace_back([this, index] { runSensor(index); });
    }
}

// Joins what finish has not: destroying a joinable std::thread ends the program. This waits for
// the remaining rounds, as it makes no stop request itself.
SensorLoad::~SensorLoad()
{
    for (std::thread& thread : m_threads) {
        if (thread.joinable()) {
            thread.join();
        }
    }
}

// To be called once: a second call would join threads already joined, which throws.
LoadFigures SensorLoad::finish()
{
    for (std::thread& thread : m_threads) {
        thread.join();
    }
    for (int round = 0; round < m_plan.rounds; ++round) {
        const Clock::time_point start = m_plan.begin + round * m_plan.period;
        const Clock::time_point end = m_roundEnds[static_cast<std::size_t>(round)];
        if (end > start) {
            m_figures.roundSpansMs.push_back(
                std::chrono::duration<double, std::milli>(end - start).count());
        }
    }
    return m_figures;
}

// The caller holds m_mutex. Texts beyond the limit are dropped, while the counters in m_figures go
// on counting.
void SensorLoad::fault(const std::string& text)
{
    if (m_figures.faults.size() < FaultsKept) {
        m_figures.faults.push_back(text);
    }
}

void SensorLoad::runSensor(int index)
{
    const std::string location = m_location(index);
    devices::ServerWaits waits;
    waits.stop = &stopRequested;
    auto opened = devices::DeviceStore::open(location, waits);
    if (const auto* error = std::get_if<devices::StoreError>(&opened)) {
        const std::lock_guard lock(m_mutex);
        ++m_figures.failures;
        fault("sensor " + std::to_string(index) + ": " + error->message);
        return;
    }
    const auto store = std::get<std::unique_ptr<devices::DeviceStore>>(std::move(opened));
    SensorNetwork network(index, residentsOf(index, m_plan.sensors));
    std::int64_t networkId = 0;
    bool checked = true;
    for (int round = 0; round < m_plan.rounds; ++round) {
        // Built before the wait, so that making the sweep neither delays the recording nor counts
        // in its time.
        const devices::SweepRecord sweep =
            network.sweep(round, FirstStarted + round * SimulatedPeriod);
        if (!sleepUntil<Clock>(m_plan.begin + round * m_plan.period)) {
            return;
        }
        const Clock::time_point begin = Clock::now();
        auto recorded = store->record(sweep);
        const Clock::time_point end = Clock::now();
        const double ms = std::chrono::duration<double, std::milli>(end - begin).count();

        // Taken after the clock was read, so waiting for other sensors' bookkeeping is not part of
        // the measured time. It is held until the end of this round's checks.
        const std::lock_guard lock(m_mutex);
        auto& roundEnd = m_roundEnds[static_cast<std::size_t>(round)];
        roundEnd = std::max(roundEnd, end);
        if (const auto* error = std::get_if<devices::StoreError>(&recorded)) {
            // The store missed that sweep's changes, so the events after it differ from the
            // ones expected: they are no longer checked.
            ++m_figures.failures;
            fault("sensor " + std::to_string(index) + " round " + std::to_string(round) + ": " +
                  error->message + " (its later events are not checked)");
            checked = false;
            continue;
        }
        const auto& result = std::get<devices::RecordedSweep>(recorded);
        (round == 0 ? m_figures.firstMs : m_figures.laterMs).push_back(ms);
        m_figures.fewestHosts = std::min(m_figures.fewestHosts, network.hosts());
        m_figures.mostHosts = std::max(m_figures.mostHosts, network.hosts());
        m_figures.events += static_cast<long>(result.events.size());
        if (!checked) {
            continue;
        }
        std::vector<std::string> wrong = eventMismatches(result.events, network.expected());
        if (result.firstOfNetwork != (round == 0)) {
            wrong.push_back(round == 0 ? "the first sweep did not make a network"
                                       : "a later sweep made a network of its own");
        }
        // The id is compared with the previous round's, so a lasting switch to another network is
        // reported once; round 0 has nothing to compare with.
        if (round > 0 && result.networkId != networkId) {
            wrong.push_back("recorded on another network");
        }
        networkId = result.networkId;
        // Counts lines, not events: one event with a wrong address makes two, an unexpected and a
        // missing one.
        m_figures.wrongEvents += static_cast<long>(wrong.size());
        for (const std::string& line : wrong) {
            fault("sensor " + std::to_string(index) + " round " + std::to_string(round) + ": " +
                  line);
        }
    }
}

double percentile(std::vector<double> values, double percent)
{
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    // Nearest rank: the smallest value with at least percent of them at or below it.
    const auto rank =
        static_cast<std::size_t>(std::ceil(percent / 100.0 * static_cast<double>(values.size())));
    // Of 250 values, 99 percent gives the rank ceil(247.5) = 248, the third largest. Zero percent
    // gives rank 0, which the clamp raises to 1, the minimum.
    return values[std::clamp<std::size_t>(rank, 1, values.size()) - 1];
}

} // namespace trellion::bench
