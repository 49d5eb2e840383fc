#include "results/channel_results_sink.h"
#include "results/row_colors.h"
#include "results/row_compare.h"
#include "scan/ui_channel.h"

#include <QCoreApplication>
#include <QTest>
#include <array>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

using namespace trellion;

namespace {

constexpr int ColumnCount = 6; // four visible, back and text colour codes

// The list in memory, touched by the owning thread only (ThreadSanitizer watches that).
class MemoryTable final : public ResultsTable, public RowTexts
{
public:
    using Row = std::array<std::string, ColumnCount>;
    std::vector<Row> rows;

    int rowCount() const override { return static_cast<int>(rows.size()); }
    int insertRow(int position, const std::string& address) override
    {
        const int at = std::min(position, rowCount());
        Row row;
        row[0] = address;
        rows.insert(rows.begin() + at, row);
        return at;
    }
    int findRow(const std::string& address) const override
    {
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (rows[i][0] == address) {
                return static_cast<int>(i);
            }
        }
        return -1;
    }
    void setCellText(int row, int column, const std::string& text) override
    {
        rows.at(std::size_t(row)).at(std::size_t(column)) = text;
    }
    void setRowColors(int row, std::int64_t textColour, std::int64_t backColour) override
    {
        const auto codes = rowColorCodes(textColour, backColour);
        setCellText(row, 4, codes ? codes->back : std::string());
        setCellText(row, 5, codes ? codes->text : std::string());
    }
    void deleteAllRows() override { rows.clear(); }
    std::string cellText(std::int64_t itemData, int column) const override
    {
        return rows.at(std::size_t(itemData)).at(std::size_t(column));
    }
    void apply(const std::vector<int>& order)
    {
        std::vector<Row> sorted;
        for (const int position : order) {
            sorted.push_back(rows.at(std::size_t(position)));
        }
        rows = std::move(sorted);
    }
};

std::string addressOf(int host)
{
    return "198.51.100." + std::to_string(host + 1);
}
std::string nameOf(int host)
{
    return "Host-" + std::to_string((host * 37) % 101);
}
std::string macOf(int host)
{
    char text[32];
    std::snprintf(text, sizeof text, "00-00-5E-00-53-%.2X", host);
    return text;
}

} // namespace

class TestResultsSink final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Probes write their rows while the owning thread keeps re-sorting them: every write
    // must land on the row of its own address.
    void writesFromManyThreadsLandOnTheirOwnRowsWhileRowsAreSorted()
    {
        constexpr int Hosts = 96;
        UiChannel channel;
        MemoryTable table;
        ChannelResultsSink sink(channel, table);
        std::mutex rowInsertLock;
        std::atomic<int> finished{0};
        std::atomic<int> misplacedInserts{0};

        std::vector<std::thread> probes;
        for (int host = 0; host < Hosts; ++host) {
            probes.emplace_back([&, host] {
                const std::string address = addressOf(host);
                {
                    const std::lock_guard lock(rowInsertLock);
                    const int count = sink.rowCount();
                    if (sink.insertRow(count, address) != count) {
                        ++misplacedInserts;
                    }
                }
                sink.setCell(address, 2, macOf(host));
                sink.setCell(address, 3, "Found! Getting Host Name Now....");
                sink.setRowColors(address, 0x0000FF, 0xFFFFFF);
                std::this_thread::yield();
                sink.setCell(address, 1, nameOf(host));
                sink.setCell(address, 3, host % 2 ? "" : "even");
                sink.setRowColors(address, 0x000000, 0xFFFFFF);
                ++finished;
            });
        }

        const std::array<SortType, 4> kinds{SortIPAddress, SortText, SortText, SortText};
        int clicks = 0;
        while (finished.load() < Hosts) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            const int column = clicks++ % 4;
            if (const auto order = sortRowsForColumnClick(column, kinds.at(std::size_t(column)),
                                                          table.rowCount(), table)) {
                table.apply(*order);
            }
        }
        for (auto& probe : probes) {
            probe.join();
        }

        QCOMPARE(misplacedInserts.load(), 0);
        QCOMPARE(table.rowCount(), Hosts);
        std::vector<bool> seen(Hosts, false);
        for (const MemoryTable::Row& row : table.rows) {
            const int host = std::stoi(row[0].substr(row[0].rfind('.') + 1)) - 1;
            QVERIFY(host >= 0 && host < Hosts && !seen[std::size_t(host)]);
            seen[std::size_t(host)] = true;
            QCOMPARE(row[1], nameOf(host));
            QCOMPARE(row[2], macOf(host));
            QCOMPARE(row[3], std::string(host % 2 ? "" : "even"));
            QCOMPARE(row[4], std::string("16777215"));
            QCOMPARE(row[5], std::string("0"));
        }
    }

    void aClosedChannelChangesNothing()
    {
        UiChannel channel;
        MemoryTable table;
        ChannelResultsSink sink(channel, table);
        table.insertRow(0, addressOf(0));
        channel.close();
        int count = -2;
        int inserted = -2;
        std::thread probe([&] {
            count = sink.rowCount();
            inserted = sink.insertRow(1, addressOf(1));
            sink.setCell(addressOf(0), 1, "late");
            sink.setRowColors(addressOf(0), 0, 0xFFFFFF);
            sink.deleteAllRows();
        });
        probe.join();
        QCOMPARE(count, 0);
        QCOMPARE(inserted, -1);
        QCOMPARE(table.rowCount(), 1);
        QCOMPARE(table.rows[0][1], std::string());
        QCOMPARE(table.rows[0][4], std::string());
    }

    void aWriteForAnUnknownAddressIsDropped()
    {
        UiChannel channel;
        MemoryTable table;
        ChannelResultsSink sink(channel, table);
        QCOMPARE(sink.insertRow(5, addressOf(0)), 0); // past the end appends
        sink.setCell(addressOf(1), 1, "stray");
        sink.setRowColors(addressOf(1), 255, 0xFFFFFF);
        QCOMPARE(table.rows[0][1], std::string());
        QCOMPARE(table.rows[0][5], std::string());
    }
};

QTEST_GUILESS_MAIN(TestResultsSink)
#include "test_results_sink.moc"
