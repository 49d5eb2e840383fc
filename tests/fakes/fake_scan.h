#pragma once

#include "arp/shared/arp_resolver.h"
#include "platform/name_lookup.h"
#include "results/host_cells.h"
#include "results/scan_results.h"
#include "scan/ipv4.h"
#include "sweep/sweep_observer.h"
#include "ui/scan_run.h"

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace trellion::testing {

// Hosts that answer, with optional delays; remembers every address asked.
class FakeResolver final : public trellion::arp::ArpResolver
{
public:
    std::map<std::string, std::array<std::uint8_t, 6>> hosts;
    std::chrono::milliseconds delay{0};
    std::function<void(const std::string&)> onResolve;

    trellion::arp::ArpAnswer resolve(std::uint32_t target, const std::atomic<bool>&) override
    {
        const std::string address = scan::ipv4ToText(target);
        {
            std::lock_guard lock(m_mutex);
            m_asked.push_back(address);
        }
        if (onResolve) {
            onResolve(address);
        }
        std::this_thread::sleep_for(delay);
        trellion::arp::ArpAnswer answer;
        if (auto found = hosts.find(address); found != hosts.end()) {
            answer.ok = true;
            answer.mac = found->second;
            answer.length = 6;
        }
        return answer;
    }

    std::vector<std::string> asked() const
    {
        std::lock_guard lock(m_mutex);
        return m_asked;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_asked;
};

class FakeNames final : public platform::NameLookup
{
public:
    std::map<std::string, std::string> names;
    std::optional<std::string> reverseLookup(const std::string& address) override
    {
        std::lock_guard lock(m_mutex);
        ++m_lookups[address];
        auto found = names.find(address);
        return found == names.end() ? std::nullopt : std::optional(found->second);
    }
    int lookups(const std::string& address) const
    {
        std::lock_guard lock(m_mutex);
        auto found = m_lookups.find(address);
        return found == m_lookups.end() ? 0 : found->second;
    }

private:
    mutable std::mutex m_mutex;
    std::map<std::string, int> m_lookups;
};

// The results as the window keeps them, safe to use from many threads; remembers the colours
// each row was shown in.
class RecordingSink final : public sweep::SweepObserver, private results::ScanResults::Observer
{
public:
    struct Row
    {
        std::string cells[4];
        std::optional<results::RowColors> colors;
        std::vector<std::pair<shade::Rgb, shade::Rgb>> colourHistory; // text, back
    };

    RecordingSink() { m_results.setObserver(this); }

    void clear()
    {
        std::lock_guard lock(m_mutex);
        m_results.clear();
    }
    // The list's texts, made as the window makes them.
    void hostFound(const sweep::SweptHost& host) override
    {
        std::lock_guard lock(m_mutex);
        m_results.addFoundHost(host.address, results::hostCells(host)[2]);
    }
    void hostNamed(const sweep::SweptHost& host) override
    {
        const results::ReportRow cells = results::hostCells(host);
        std::lock_guard lock(m_mutex);
        m_results.finishHost(host.address, cells[1], cells[3]);
    }
    int rowCount() const
    {
        std::lock_guard lock(m_mutex);
        return m_results.rowCount();
    }
    std::vector<Row> rows() const
    {
        std::lock_guard lock(m_mutex);
        std::vector<Row> rows;
        for (int position = 0; position < m_results.rowCount(); ++position) {
            const results::HostRow& host = m_results.row(position);
            Row row;
            for (int column = 0; column < 4; ++column) {
                row.cells[column] = host.cell(column);
            }
            row.colors = host.colors;
            row.colourHistory = m_history.at(host.address);
            rows.push_back(row);
        }
        return rows;
    }

private:
    void record(int position)
    {
        const results::HostRow& row = m_results.row(position);
        // Every row the results hold is drawn in colours of its own.
        const results::RowColors colors = row.colors.value_or(results::RowColors{});
        m_history[row.address].emplace_back(colors.text, colors.back);
    }
    void resultsCleared() override { m_history.clear(); }
    void rowAppended(int position) override { record(position); }
    void rowChanged(int position) override { record(position); }
    void rowsReordered(const std::vector<int>&) override {}

    mutable std::mutex m_mutex;
    results::ScanResults m_results;
    std::map<scan::Ipv4, std::vector<std::pair<shade::Rgb, shade::Rgb>>> m_history;
};

// The window as a log of what the run asked of it.
class RecordingWindow final : public ui::ScanWindow
{
public:
    std::vector<std::string> calls;
    std::vector<std::string> messages;
    int descriptionWidth = -1;
    std::function<void()> onFinishMessage;

    std::optional<sweep::SweepSummary> summary; // what sweepEnded was given

    void lockControls() override { log("lock"); }
    void clearResults() override { log("clear"); }
    void setRunState(ui::RunState state) override
    {
        log(state == ui::RunState::Running ? "running" : "state");
    }
    void showFinishMessage(const std::string& text) override
    {
        log("message");
        messages.push_back(text);
        if (onFinishMessage) {
            onFinishMessage();
        }
    }
    void unlockControls() override { log("unlock"); }
    void sortByAddress() override { log("sort"); }
    void enableReport() override { log("report"); }
    void setDescriptionWidth(int pixels) override
    {
        log("width");
        descriptionWidth = pixels;
    }
    void sweepEnded(const sweep::SweepSummary& ended) override
    {
        log("ended");
        summary = ended;
    }

private:
    void log(const std::string& call)
    {
        std::lock_guard lock(m_mutex);
        calls.push_back(call);
    }
    std::mutex m_mutex;
};

} // namespace trellion::testing
