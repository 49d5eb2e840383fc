#include "cli/core_sweep.h"

#include "scan/results_sink.h"
#include "scan/scan_run.h"

#include <algorithm>
#include <map>
#include <mutex>

namespace trellion::cli {
namespace {

using Clock = std::chrono::steady_clock;

// The run's window: it reads the range it was given and notes when the run finished.
class RecordingWindow final : public ScanWindow
{
public:
    RecordingWindow(Ipv4 first, Ipv4 last) : m_range(first, last) {}
    void lockControls() override {}
    void setStartStopCaption(const std::string&) override {}
    std::optional<std::pair<Ipv4, Ipv4>> readRange() override { return m_range; }
    void showFinishMessage(const std::string&) override { finishedAt = Clock::now(); }
    void unlockControls() override {}
    void renumberItems() override {}
    void sortByAddress() override {}
    void enableReport() override {}
    void setDescriptionWidth(int) override {}

    Clock::time_point finishedAt{};

private:
    std::pair<Ipv4, Ipv4> m_range;
};

// The results list in memory: rows by address, cells by column.
class MemoryResults final : public ResultsSink
{
public:
    explicit MemoryResults(SweepCounters& counters) : m_counters(counters) {}
    int rowCount() override
    {
        const std::lock_guard lock(m_mutex);
        return static_cast<int>(m_rows.size());
    }
    int insertRow(int position, const std::string& address) override
    {
        const std::lock_guard lock(m_mutex);
        m_rows[address][0] = address;
        m_counters.found = static_cast<int>(m_rows.size());
        return position;
    }
    void setCell(const std::string& address, int column, const std::string& text) override
    {
        const std::lock_guard lock(m_mutex);
        const auto row = m_rows.find(address);
        if (row != m_rows.end() && column >= 0 && column < 4) {
            row->second[static_cast<std::size_t>(column)] = text;
        }
    }
    void setRowColors(const std::string&, std::int64_t, std::int64_t) override {}
    void deleteAllRows() override
    {
        const std::lock_guard lock(m_mutex);
        m_rows.clear();
    }
    // After the run: in address order, as the window sorts them when a run ends.
    std::vector<ReportRow> sortedRows()
    {
        const std::lock_guard lock(m_mutex);
        std::vector<ReportRow> rows;
        for (const auto& [address, cells] : m_rows) {
            rows.push_back(cells);
        }
        std::sort(rows.begin(), rows.end(), [](const ReportRow& a, const ReportRow& b) {
            return ipv4FromText(a[0]) < ipv4FromText(b[0]);
        });
        return rows;
    }

private:
    SweepCounters& m_counters;
    std::mutex m_mutex;
    std::map<std::string, ReportRow> m_rows;
};

// Counts the questions as they go out, for the progress line.
class CountingResolver final : public platform::ArpResolver
{
public:
    CountingResolver(platform::ArpResolver& inner, SweepCounters& counters)
        : m_inner(inner), m_counters(counters)
    {}
    platform::ArpPath path() const override { return m_inner.path(); }
    platform::ArpAnswer resolve(uint32_t target, const std::atomic<bool>& stopRequested) override
    {
        ++m_counters.asked;
        return m_inner.resolve(target, stopRequested);
    }

private:
    platform::ArpResolver& m_inner;
    SweepCounters& m_counters;
};

} // namespace

CoreSweep runCoreSweep(Ipv4 first, Ipv4 last, platform::ArpResolver& resolver,
                       platform::NameLookup& names, const LocalNetworkInfo& local,
                       std::atomic<bool>& stopRequested, SweepCounters& counters)
{
    RecordingWindow window(first, last);
    MemoryResults results(counters);
    CountingResolver counting(resolver, counters);
    const Clock::time_point start = Clock::now();
    RunScan(window, results, ScanServices{counting, names, local, stopRequested});
    return {results.sortedRows(), window.finishedAt - start};
}

} // namespace trellion::cli
