#pragma once

#include "scan/ipv4.h"
#include "scan/scan_run.h"

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace trellion::testing {

// Hosts that answer, with optional delays; remembers every address asked.
class FakeResolver final : public platform::ArpResolver
{
public:
    std::map<std::string, std::array<std::uint8_t, 6>> hosts;
    std::chrono::milliseconds delay{0};
    std::function<void(const std::string&)> onResolve;

    platform::ArpAnswer resolve(std::uint32_t target, const std::atomic<bool>&) override
    {
        const std::string address = ipv4ToText(target);
        {
            std::lock_guard lock(m_mutex);
            m_asked.push_back(address);
        }
        if (onResolve) {
            onResolve(address);
        }
        std::this_thread::sleep_for(delay);
        platform::ArpAnswer answer;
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

// The results list as plain rows, safe to use from many threads.
class RecordingSink final : public ResultsSink
{
public:
    struct Row
    {
        std::string cells[4];
        std::int64_t text = -1;
        std::int64_t back = -1;
        std::vector<std::pair<std::int64_t, std::int64_t>> colourHistory;
    };

    int rowCount() override
    {
        std::lock_guard lock(m_mutex);
        return int(m_rows.size());
    }
    int insertRow(int position, const std::string& address) override
    {
        std::lock_guard lock(m_mutex);
        if (position != int(m_rows.size())) {
            ++misplacedInserts;
        }
        Row row;
        row.cells[0] = address;
        m_rows.insert(m_rows.begin() + std::min<std::size_t>(std::size_t(position), m_rows.size()),
                      row);
        return position;
    }
    void setCell(const std::string& address, int column, const std::string& text) override
    {
        std::lock_guard lock(m_mutex);
        if (Row* row = find(address)) {
            row->cells[column] = text;
        }
    }
    void setRowColors(const std::string& address, std::int64_t text, std::int64_t back) override
    {
        std::lock_guard lock(m_mutex);
        if (Row* row = find(address)) {
            row->text = text;
            row->back = back;
            row->colourHistory.emplace_back(text, back);
        }
    }
    void deleteAllRows() override
    {
        std::lock_guard lock(m_mutex);
        m_rows.clear();
    }
    std::vector<Row> rows() const
    {
        std::lock_guard lock(m_mutex);
        return m_rows;
    }
    int misplacedInserts = 0;

private:
    Row* find(const std::string& address)
    {
        for (Row& row : m_rows) {
            if (row.cells[0] == address) {
                return &row;
            }
        }
        return nullptr;
    }
    mutable std::mutex m_mutex;
    std::vector<Row> m_rows;
};

// The window as a log of what the run asked of it.
class RecordingWindow final : public ScanWindow
{
public:
    Ipv4 start = 0;
    Ipv4 end = 0;
    std::vector<std::string> calls;
    std::vector<std::string> messages;
    int descriptionWidth = -1;
    std::function<void()> onFinishMessage;

    void lockControls() override { log("lock"); }
    void setStartStopCaption(const std::string& caption) override { log("caption " + caption); }
    std::optional<std::pair<Ipv4, Ipv4>> readRange() override
    {
        log("read range");
        return std::pair{start, end};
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
    void renumberItems() override { log("renumber"); }
    void sortByAddress() override { log("sort"); }
    void enableReport() override { log("report"); }
    void setDescriptionWidth(int pixels) override
    {
        log("width");
        descriptionWidth = pixels;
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
