/*
 * Runs whole sweeps against fakes and compares what reaches the result rows and the window; the
 * address list, the finish sentence and the MAC text are also checked on their own. A test fills a
 * Run with a range, the hosts that answer and their names, then starts it. RunScan gets the
 * addresses and the resolver from the plan, names and local facts from the services, and writes to
 * a recording sink and window, which the test reads afterwards. The range has to be set before the
 * start, and the stop flag, shared with the running sweep, can be raised before or during it.
 */
#include "fakes/fake_scan.h"
#include "sweep/narrow_sweep.h"

#include <QTest>

using namespace trellion;
using namespace std::chrono_literals;
using namespace trellion::results;
using namespace trellion::scan;
using namespace trellion::shade;
using namespace trellion::sweep;
using namespace trellion::ui;
using testing::FakeNames;
using testing::FakeResolver;
using testing::RecordingSink;
using testing::RecordingWindow;

namespace {

constexpr Rgb Red{255, 0, 0};
constexpr Rgb Black{0, 0, 0};
constexpr Rgb White{255, 255, 255};

// The MACs differ in their last byte alone, so a row with another host's MAC shows up: mac(0xFE)
// is 00-1A-2B-3C-4D-FE.
std::array<std::uint8_t, 6> mac(std::uint8_t last)
{
    return {0x00, 0x1A, 0x2B, 0x3C, 0x4D, last};
}

// Owns all that one sweep touches, so a fresh Run carries no rows, calls or stop flag over from
// another. The plan and the services refer back into it, so it must outlive the sweep.
struct Run
{
    FakeResolver resolver;
    FakeNames names;
    LocalNetworkInfo local;
    std::atomic<bool> stop{false};
    RecordingSink sink;
    RecordingWindow window;

    Run()
    {
        // The defaults the expected descriptions rest on: .20 is this machine and .1 the gateway,
        // unless a test changes them before the start.
        local.hostName = "Labclient";
        local.localAddresses = {"192.168.1.20"};
        local.gatewayAddress = "192.168.1.1";
    }
    AddressRange swept;

    void range(const std::string& first, const std::string& last)
    {
        swept = {ipv4FromText(first), ipv4FromText(last)};
    }
    void run() { RunScan(window, sink, services(), plan()); }
    RunServices services() { return RunServices{NameSources{names}, local, stop}; }
    // The range with the resolver, which the run keeps.
    std::function<SweepPlan()> plan()
    {
        // The lambda keeps this and reads the range when it is called, so a range set after plan()
        // but before that call still counts.
        return [this] {
            // The aliasing constructor with an empty owner gives a shared_ptr that points at the
            // resolver without owning it. An ordinary shared_ptr would delete a member of Run when
            // its last copy goes.
            return SweepPlan{swept,
                             std::shared_ptr<arp::ArpResolver>(std::shared_ptr<void>(), &resolver)};
        };
    }
    // Finds a row by its address cell and gives null if there is none. The pointer holds until the
    // next call on the same thread, whichever Run that call is for, because the copy behind it is
    // shared.
    const RecordingSink::Row* row(const std::string& address) const
    {
        // The rows are copied into storage that outlives the call; a plain local vector would
        // leave the returned pointer dangling.
        static thread_local std::vector<RecordingSink::Row> rows;
        rows = sink.rows();
        for (const auto& r : rows) {
            if (r.cells[0] == address) {
                return &r;
            }
        }
        return nullptr;
    }
};

} // namespace

class TestSweep final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void addressesOfARange_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("end");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("last");
        QTest::newRow(".1 to .255") << "192.168.1.1"
                                    << "192.168.1.255" << 254 << "192.168.1.1"
                                    << "192.168.1.254";
        QTest::newRow(".0 to .255") << "192.168.1.0"
                                    << "192.168.1.255" << 255 << "192.168.1.0"
                                    << "192.168.1.254";
        QTest::newRow(".255 alone") << "192.168.1.255"
                                    << "192.168.1.255" << 0 << ""
                                    << "";
        QTest::newRow("single") << "192.168.1.7"
                                << "192.168.1.7" << 1 << "192.168.1.7"
                                << "192.168.1.7";
        QTest::newRow("start above end") << "192.168.1.9"
                                         << "192.168.1.3" << 0 << ""
                                         << "";
        // Only hand-edited settings can give more than one /24: the run stops at 256.
        QTest::newRow("wider than a /24") << "10.0.0.1"
                                          << "10.0.5.1" << 256 << "10.0.0.1"
                                          << "10.0.1.0";
        // The end is the largest 32-bit value, where a counter that runs until it has passed the
        // end would wrap to 0. Expected are .250 to .254, five addresses.
        QTest::newRow("top of the address space") << "255.255.255.250"
                                                  << "255.255.255.255" << 5 << "255.255.255.250"
                                                  << "255.255.255.254";
    }
    void addressesOfARange()
    {
        QFETCH(QString, start);
        QFETCH(QString, end);
        QFETCH(int, count);
        QFETCH(QString, first);
        QFETCH(QString, last);
        const auto addresses =
            sweepAddresses(ipv4FromText(start.toStdString()), ipv4FromText(end.toStdString()));
        QCOMPARE(int(addresses.size()), count);
        // front() and back() are undefined on an empty list, so the rows with count 0 check the
        // size alone.
        if (count > 0) {
            QCOMPARE(QString::fromStdString(ipv4ToText(addresses.front())), first);
            QCOMPARE(QString::fromStdString(ipv4ToText(addresses.back())), last);
        }
    }

    void finishMessages()
    {
        QCOMPARE(QString::fromStdString(finishMessage(0)),
                 QStringLiteral(
                     "Scanning is finished. No system is currently connected to your Network"));
        QCOMPARE(QString::fromStdString(finishMessage(1)),
                 QStringLiteral(
                     "Scanning is finished. Currently 1 system are connected to your network."));
        QCOMPARE(QString::fromStdString(finishMessage(12)),
                 QStringLiteral(
                     "Scanning is finished. Currently 12 systems are connected to your network."));
    }

    void macText()
    {
        QCOMPARE(QString::fromStdString(macToText({0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e})),
                 QStringLiteral("00-1A-2B-3C-4D-5E"));
        QCOMPARE(QString::fromStdString(macToText({})), QStringLiteral("00-00-00-00-00-00"));
    }

    void fullSweepLabelsEveryRow()
    {
        Run run;
        run.range("192.168.1.1", "192.168.1.255");
        // Six of the 254 addresses asked have a host; the others must leave no row.
        run.resolver.hosts = {{"192.168.1.1", mac(1)},     {"192.168.1.20", mac(0x20)},
                              {"192.168.1.30", mac(0x30)}, {"192.168.1.40", mac(0x40)},
                              {"192.168.1.50", mac(0x50)}, {"192.168.1.254", mac(0xFE)}};
        // The name given for .20 is a decoy: the row must show the local host name instead. .50
        // has no entry and keeps an empty name. First letters are raised, as printer becomes
        // Printer, and 7-of-nine stays as it is because it starts with a digit.
        run.names.names = {{"192.168.1.1", "gateway.lab"},
                           {"192.168.1.20", "someone-else"},
                           {"192.168.1.30", "printer"},
                           {"192.168.1.40", "7-of-nine"},
                           {"192.168.1.254", "router2"}};
        run.resolver.delay = 5ms;
        run.run();

        const auto asked = run.resolver.asked();
        QCOMPARE(int(asked.size()), 254);
        QVERIFY(std::find(asked.begin(), asked.end(), "192.168.1.255") == asked.end());

        struct Expected
        {
            const char* address;
            const char* name;
            const char* mac;
            const char* description;
        };
        const Expected expected[] = {
            {"192.168.1.1", "Gateway.lab", "00-1A-2B-3C-4D-01", "This is Your Router/Modem"},
            {"192.168.1.20", "Labclient", "00-1A-2B-3C-4D-20", "This is Your Local System"},
            {"192.168.1.30", "Printer", "00-1A-2B-3C-4D-30", ""},
            {"192.168.1.40", "7-of-nine", "00-1A-2B-3C-4D-40", ""},
            {"192.168.1.50", "", "00-1A-2B-3C-4D-50", ""},
            {"192.168.1.254", "Router2", "00-1A-2B-3C-4D-FE", ""},
        };
        QCOMPARE(run.sink.rowCount(), 6);
        for (const Expected& e : expected) {
            const auto* row = run.row(e.address);
            QVERIFY2(row, e.address);
            QCOMPARE(QString::fromStdString(row->cells[1]), QString::fromUtf8(e.name));
            QCOMPARE(QString::fromStdString(row->cells[2]), QString::fromUtf8(e.mac));
            QCOMPARE(QString::fromStdString(row->cells[3]), QString::fromUtf8(e.description));
            // Red while the name is looked up, black afterwards, always on white.
            QCOMPARE(row->colourHistory,
                     (std::vector<std::pair<Rgb, Rgb>>{{Red, White}, {Black, White}}));
        }
        // The local system is named without a lookup.
        QCOMPARE(run.names.lookups("192.168.1.20"), 0);
        QCOMPARE(run.window.messages,
                 (std::vector<std::string>{
                     "Scanning is finished. Currently 6 systems are connected to your network."}));
        QCOMPARE(run.window.calls.front(), std::string("lock"));
        // The last six calls are compared in order, and what comes between the lock and them is
        // left open. The controls are unlocked after the finish message, and sorting and the
        // report follow because there are rows.
        const std::vector<std::string> tail(run.window.calls.end() - 6, run.window.calls.end());
        QCOMPARE(tail, (std::vector<std::string>{"ended", "message", "unlock", "sort", "report",
                                                 "width"}));
        // The window hears the hosts typed, before its finish message: for the store.
        QVERIFY(run.window.summary);
        QCOMPARE(int(run.window.summary->hosts.size()), 6);
        QCOMPARE(run.window.summary->hosts.front().role, Role::Gateway);
        // Index 1 is .20, the second lowest address with a host, so the summary is expected in
        // address order here.
        QCOMPARE(run.window.summary->hosts[1].ownName, std::optional<std::string>("Labclient"));
        QVERIFY(!run.window.summary->stopped);
        QCOMPARE(run.window.descriptionWidth, 180);
    }

    // Ten rows give a description width of 163, where the six rows of the full sweep leave it at
    // 180. Twenty addresses are asked, so the width follows the rows found and not the size of the
    // range.
    void tenRowsNarrowTheDescription()
    {
        Run run;
        run.range("192.168.1.1", "192.168.1.20");
        for (int i = 1; i <= 10; ++i) {
            run.resolver.hosts["192.168.1." + std::to_string(i)] = mac(std::uint8_t(i));
        }
        run.run();
        QCOMPARE(run.window.descriptionWidth, 163);
    }

    void oneHostAndNoHost()
    {
        Run one;
        one.range("192.168.1.7", "192.168.1.7");
        one.resolver.hosts = {{"192.168.1.7", mac(7)}};
        one.run();
        QCOMPARE(
            one.window.messages.front(),
            std::string("Scanning is finished. Currently 1 system are connected to your network."));

        Run none;
        // This range holds no address at all, so the sweep has nothing to ask and still has to
        // reach its finish message.
        none.range("192.168.1.255", "192.168.1.255");
        none.run();
        QVERIFY(none.resolver.asked().empty());
        QCOMPARE(
            none.window.messages.front(),
            std::string("Scanning is finished. No system is currently connected to your Network"));
        // No rows: no sort, Report stays disabled.
        QCOMPARE(none.window.calls.back(), std::string("unlock"));
    }

    void emptyHostNameFallsBackToLookup()
    {
        Run run;
        // Without a host name of its own, the local system is looked up like other hosts, and desk
        // becomes Desk. Its description comes from the address and does not change.
        run.local.hostName.clear();
        run.range("192.168.1.20", "192.168.1.20");
        run.resolver.hosts = {{"192.168.1.20", mac(0x20)}};
        run.names.names = {{"192.168.1.20", "desk"}};
        run.run();
        QCOMPARE(run.row("192.168.1.20")->cells[1], std::string("Desk"));
        QCOMPARE(run.row("192.168.1.20")->cells[3], std::string("This is Your Local System"));
    }

    void localBeatsGateway()
    {
        Run run;
        // One address is now both this machine and the gateway, and the row can show one
        // description.
        run.local.gatewayAddress = "192.168.1.20";
        run.range("192.168.1.20", "192.168.1.20");
        run.resolver.hosts = {{"192.168.1.20", mac(0x20)}};
        run.run();
        QCOMPARE(run.row("192.168.1.20")->cells[3], std::string("This is Your Local System"));
    }

    void stopMidSweepKeepsTheRowsFound()
    {
        Run run;
        run.range("192.168.1.1", "192.168.1.254");
        for (int i = 1; i <= 254; ++i) {
            run.resolver.hosts["192.168.1." + std::to_string(i)] = mac(std::uint8_t(i));
        }
        // The stop comes while the 40th request is under way.
        std::atomic<int> started{0};
        // The counter and the stop flag are atomic, so the callback may run on several threads at
        // once. The increment gives the value 40 to exactly one call, and requests already begun
        // may still finish after it.
        run.resolver.onResolve = [&](const std::string&) {
            if (++started == 40) {
                run.stop = true;
            }
        };
        run.resolver.delay = 20ms;
        run.run();
        const auto rows = run.sink.rows();
        QVERIFY(rows.size() >= 1);
        QVERIFY(int(rows.size()) < 254);
        // Each address in the range has a host, so rows and requests must match in number: a
        // request under way when the stop comes still gets its row.
        QCOMPARE(int(rows.size()), int(run.resolver.asked().size()));
        // Rows inserted before the stop still end black, with their description written.
        for (const auto& row : rows) {
            QVERIFY(row.colors);
            QCOMPARE(row.colors->text, Black);
            QVERIFY(row.cells[3] != LookingUpText);
        }
        QCOMPARE(run.window.messages.front(), finishMessage(int(rows.size())));
    }

    void stopBeforeTheRunStartsNothing()
    {
        Run run;
        run.stop = true;
        run.range("192.168.1.1", "192.168.1.254");
        run.resolver.hosts = {{"192.168.1.5", mac(5)}};
        run.run();
        QVERIFY(run.resolver.asked().empty());
        QCOMPARE(run.window.messages.front(), finishMessage(0));
    }

    void windowGoneMeansNoProbes()
    {
        // A closed window does nothing the run asks, and it raised the stop flag as it went:
        // nothing is probed and the run still ends.
        struct GoneWindow final : ScanWindow
        {
            void lockControls() override {}
            void clearResults() override {}
            void setRunState(RunState) override {}
            void showFinishMessage(const std::string&) override {}
            void unlockControls() override {}
            void sortByAddress() override {}
            void enableReport() override {}
            void setDescriptionWidth(int) override {}
        } window;
        Run run;
        run.range("192.168.1.1", "192.168.1.254");
        run.resolver.hosts = {{"192.168.1.5", mac(5)}};
        // The empty methods above raise no flag, so the test does it in their place. One host
        // would answer, which makes the check for no requests mean something.
        run.stop = true;
        RunScan(window, run.sink, run.services(), run.plan());
        QVERIFY(run.resolver.asked().empty());
        QCOMPARE(run.sink.rowCount(), 0);
    }
};

QTEST_GUILESS_MAIN(TestSweep)
#include "test_sweep.moc"
