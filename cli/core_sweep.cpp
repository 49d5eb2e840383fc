#include "cli/core_sweep.h"

#include "results/row_compare.h"
#include "results/scan_results.h"
#include "scan/results_sink.h"
#include "scan/scan_run.h"

#include <mutex>

namespace trellion::cli {
namespace {

using Clock = std::chrono::steady_clock;

// The run's window: it notes when the run finished.
class RecordingWindow final : public scan::ScanWindow
{
public:
    void lockControls() override {}
    void setRunState(scan::RunState) override {}
    // runCoreSweep takes its duration from this moment, so the sorting of the rows afterwards is
    // not counted.
    void showFinishMessage(const std::string&) override { finishedAt = Clock::now(); }
    void unlockControls() override {}
    void sortByAddress() override {}
    void enableReport() override {}
    void setDescriptionWidth(int) override {}

    Clock::time_point finishedAt{};
};

// The results as the window keeps them (ScanResults), reported to from the probes' threads.
class MemoryResults final : public scan::ResultsSink
{
public:
    explicit MemoryResults(SweepCounters& counters) : m_counters(counters) {}
    void clear() override
    {
        const std::lock_guard lock(m_mutex);
        m_results.clear();
    }
    void hostFound(scan::Ipv4 address, const std::string& mac) override
    {
        const std::lock_guard lock(m_mutex);
        m_results.addFoundHost(address, mac);
        // Takes the row count instead of adding one, so the counter follows the rows the store
        // really holds. It is set under the lock, so a smaller count from one thread cannot
        // overwrite a later, larger one.
        m_counters.found = m_results.rowCount();
    }
    void hostNamed(scan::Ipv4 address, const std::string& name,
                   const std::string& description) override
    {
        const std::lock_guard lock(m_mutex);
        m_results.finishHost(address, name, description);
    }
    // After the run: in address order, as the window sorts them when a run ends.
    std::vector<results::ReportRow> sortedRows()
    {
        const std::lock_guard lock(m_mutex);
        results::SortState sort;
        // Without an order the rows stay as they are.
        if (const auto order = results::sortRowsByColumn(sort, 0, true, results::SortIPAddress,
                                                         m_results.rowCount(), m_results)) {
            m_results.reorder(*order);
        }
        return m_results.reportRows();
    }

private:
    SweepCounters& m_counters;
    std::mutex m_mutex;
    results::ScanResults m_results;
};

// Counts the questions as they go out, for the progress line.
class CountingResolver final : public arp::ArpResolver
{
public:
    CountingResolver(arp::ArpResolver& inner, SweepCounters& counters)
        : m_inner(inner), m_counters(counters)
    {}
    arp::ArpPath path() const override { return m_inner.path(); }
    arp::ArpAnswer resolve(uint32_t target, const std::atomic<bool>& stopRequested) override
    {
        // Counted before the inner call, so the number includes questions still waiting for their
        // answer.
        ++m_counters.asked;
        return m_inner.resolve(target, stopRequested);
    }

private:
    arp::ArpResolver& m_inner;
    SweepCounters& m_counters;
};

} // namespace

CoreSweep runCoreSweep(scan::Ipv4 first, scan::Ipv4 last, arp::ArpResolver& resolver,
                       platform::NameLookup& names, const scan::LocalNetworkInfo& local,
                       std::atomic<bool>& stopRequested, SweepCounters& counters)
{
    RecordingWindow window;
    MemoryResults results(counters);
    CountingResolver counting(resolver, counters);
    const Clock::time_point start = Clock::now();
    // The window, store and counting resolver live in this stack frame, so nothing may use them
    // after this function returns.
    scan::RunScan(window, results, scan::ScanServices{counting, names, local, stopRequested},
                  scan::AddressRange{first, last});
    return {results.sortedRows(), window.finishedAt - start};
}

} // namespace trellion::cli
