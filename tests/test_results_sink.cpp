/*
 * Checks that host reports made on probe threads reach the right rows of the results list, in
 * order and without loss. A probe thread calls the sink, the sink queues the report behind the
 * shared channel, and the queue is applied to the results when the test's own thread calls
 * processEvents(). Rows can therefore be checked only after events have been pumped, and the
 * channel's tasksRun() tells how many hand-overs the reports took. The last test leaves the sink
 * out and calls the results directly.
 */
#include "results/channel_results_sink.h"
#include "results/scan_results.h"
#include "results/ui_channel.h"
#include "support/results_checks.h"

#include <QCoreApplication>
#include <QTest>
#include <array>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

using namespace trellion;
using namespace trellion::results;
using namespace trellion::scan;
using namespace trellion::shade;

namespace {

Ipv4 addressOf(int host)
{
    return ipv4FromText("198.51.100." + std::to_string(host + 1));
}
// 37 and 101 share no factor, so hosts 0 to 100 get distinct names, in an order unlike that of
// their addresses: host 1 is Host-37, host 3 is Host-10. A sort by name thus really moves rows.
std::string nameOf(int host)
{
    return "Host-" + std::to_string((host * 37) % 101);
}
// Must spell the same bytes that swept() puts into the mac array, host 10 giving
// 00-00-5E-00-53-0A, because the rows are compared with this text.
std::string macOf(int host)
{
    char text[32];
    std::snprintf(text, sizeof text, "00-00-5E-00-53-%.2X", host);
    return text;
}
// The host as the sweep reports it; the sink makes the list's texts of it.
trellion::sweep::SweptHost swept(int host, std::string name = {},
                                 trellion::sweep::Role role = trellion::sweep::Role::None)
{
    trellion::sweep::SweptHost made;
    made.address = addressOf(host);
    made.mac = {0x00, 0x00, 0x5E, 0x00, 0x53, static_cast<std::uint8_t>(host)};
    made.listName = std::move(name);
    made.role = role;
    return made;
}
constexpr auto Gateway = trellion::sweep::Role::Gateway;
constexpr auto Local = trellion::sweep::Role::Local;

constexpr Rgb Black{0, 0, 0};
constexpr Rgb White{255, 255, 255};

} // namespace

class TestResultsSink final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Probes report their hosts while the owning thread keeps re-sorting the results: every
    // report must land on the row of its own address. A host costs the UI thread at most one
    // hand-over: its name rides along with a later report's when it cannot have its own.
    void reportsFromManyThreadsLandOnTheirOwnRowsWhileRowsAreSorted()
    {
        constexpr int Hosts = 96;
        auto channel = std::make_shared<UiChannel>();
        ScanResults results;
        ChannelResultsSink sink(channel, results);
        std::atomic<int> finished{0};

        std::vector<std::thread> probes;
        for (int host = 0; host < Hosts; ++host) {
            // host is captured by value because the loop goes on changing it while the thread
            // runs.
            probes.emplace_back([&, host] {
                sink.hostFound(swept(host));
                std::this_thread::yield();
                sink.hostNamed(
                    swept(host, nameOf(host), host % 2 ? trellion::sweep::Role::None : Gateway));
                ++finished;
            });
        }

        const std::array<SortType, 4> kinds{SortIPAddress, SortText, SortText, SortText};
        SortState sort;
        int clicks = 0;
        // Both conditions are needed: a finished probe may have only queued its last report, and
        // the row gets its name when processEvents() runs here. The joins come after the loop,
        // since joining first would leave no probe reporting while the rows move.
        while (finished.load() < Hosts || !testing::everyHostNamed(results, Hosts)) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            const int column = clicks++ % 4;
            if (const auto order = sortRowsForColumnClick(
                    sort, column, kinds.at(std::size_t(column)), results.rowCount(), results)) {
                results.reorder(*order);
            }
        }
        for (auto& probe : probes) {
            probe.join();
        }

        qInfo("%d probes, %llu hand-overs to the UI thread", Hosts,
              static_cast<unsigned long long>(channel->tasksRun()));
        // Each host reports twice, so 96 hosts make 192 reports, and these may take 96 hand-overs
        // at most.
        QVERIFY2(channel->tasksRun() <= std::uint64_t(Hosts),
                 qPrintable(QString::number(channel->tasksRun())));
        QCOMPARE(results.rowCount(), Hosts);
        std::vector<bool> seen(Hosts, false);
        for (int position = 0; position < results.rowCount(); ++position) {
            const HostRow& row = results.row(position);
            const int host = int(row.address & 0xFF) - 1;
            QVERIFY(host >= 0 && host < Hosts && !seen[std::size_t(host)]);
            seen[std::size_t(host)] = true;
            QCOMPARE(results.positionOf(row.address), position);
            QCOMPARE(row.addressText, ipv4ToText(row.address));
            QCOMPARE(row.name, nameOf(host));
            QCOMPARE(row.mac, macOf(host));
            QCOMPARE(row.description, std::string(host % 2 ? "" : "This is Your Router/Modem"));
            QVERIFY(row.lookup == LookupState::Done);
            QVERIFY(row.colors == (RowColors{Black, White}));
        }
    }

    // Reports that wait for the UI thread together are applied by one hand-over, in the order
    // they were made: a clear drops only the rows reported before it.
    void waitingReportsTakeOneHandOverInTheirOrder()
    {
        auto channel = std::make_shared<UiChannel>();
        ScanResults results;
        ChannelResultsSink sink(channel, results);
        // One thread makes all six reports, so their order is fixed. Host 0 lies before the clear
        // and must vanish together with its name; hosts 1 and 2 lie after it and become rows 0 and
        // 1.
        std::thread probe([&] {
            sink.hostFound(swept(0));
            sink.hostNamed(swept(0, "gone"));
            sink.clear();
            sink.hostFound(swept(1));
            sink.hostFound(swept(2));
            sink.hostNamed(swept(2, "kept", Local));
        });
        probe.join();
        QCOMPARE(results.rowCount(), 0); // nothing runs before the UI thread takes it
        QCoreApplication::processEvents();
        QCOMPARE(channel->tasksRun(), std::uint64_t(1));
        QCOMPARE(results.rowCount(), 2);
        QCOMPARE(results.row(0).address, addressOf(1));
        QVERIFY(results.row(0).lookup == LookupState::LookingUp);
        QCOMPARE(results.row(1).name, std::string("kept"));
        QCOMPARE(results.row(1).description, std::string("This is Your Local System"));

        // A report after the hand-over took the queue gets a hand-over of its own.
        std::thread late([&] { sink.hostNamed(swept(1, "late")); });
        late.join();
        QCoreApplication::processEvents();
        QCOMPARE(channel->tasksRun(), std::uint64_t(2));
        QCOMPARE(results.row(0).name, std::string("late"));
    }

    void aClosedChannelChangesNothing()
    {
        auto channel = std::make_shared<UiChannel>();
        ScanResults results;
        ChannelResultsSink sink(channel, results);
        results.addFoundHost(addressOf(0), macOf(0));
        // Closed before the probe starts, so all three reports meet a closed channel. If one got
        // through, it would add a row, end the lookup of host 0 or empty the list, and each of
        // these fails a check below.
        channel->close();
        std::thread probe([&] {
            sink.hostFound(swept(1));
            sink.hostNamed(swept(0, "late"));
            sink.clear();
        });
        probe.join();
        QCoreApplication::processEvents();
        QCOMPARE(results.rowCount(), 1);
        QCOMPARE(results.row(0).name, std::string());
        QVERIFY(results.row(0).lookup == LookupState::LookingUp);
    }

    void aNameForAnUnknownAddressIsDropped()
    {
        ScanResults results;
        results.addFoundHost(addressOf(0), macOf(0));
        // Host 1 was never found, so there is no row to finish. Its name must neither create a row
        // nor land on host 0.
        results.finishHost(addressOf(1), "stray", "");
        QCOMPARE(results.rowCount(), 1);
        QCOMPARE(results.row(0).name, std::string());
        QCOMPARE(results.row(0).description, std::string(LookingUpText));
        QVERIFY(results.row(0).lookup == LookupState::LookingUp);
        // An address found twice keeps its one row.
        results.addFoundHost(addressOf(0), "other");
        QCOMPARE(results.rowCount(), 1);
        QCOMPARE(results.row(0).mac, macOf(0));
    }
};

// The tests need no windows, but the main made here still creates the QCoreApplication that
// processEvents() works with.
QTEST_GUILESS_MAIN(TestResultsSink)
#include "test_results_sink.moc"
