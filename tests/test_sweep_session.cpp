// The engine's session in process: the path it chooses and falls back to, for narrow and wide
// ranges, what it refuses, and what its observer hears, with a made-up machine and clock.
#include "fakes/fake_machine.h"
#include "sweep/sweep_session.h"

#include <QTest>

#include <set>
#include <string>

using namespace trellion;
using namespace std::chrono_literals;
using namespace trellion::sweep;
using trellion::scan::ipv4FromText;
using trellion::testing::FakeMachine;

// Lets QVariant hold a PathChoice, which addColumn<arp::PathChoice> and QFETCH need in pathChoice.
// The macro specialises a Qt template, so it has to stand at global scope, outside the namespaces,
// and ahead of the first use of the type as a test column.
Q_DECLARE_METATYPE(trellion::arp::PathChoice)

namespace {

// Hosts differ only in the last byte, so a case can rebuild the expected address with the same
// call: the gateway entered as mac(1) is later compared with mac(1).
scan::MacAddress mac(std::uint8_t last)
{
    return {0x02, 0x00, 0xC6, 0x33, 0x64, last};
}

// The machine of every case: 192.168.1.20 on 192.168.0.0/16, the gateway at .1.1.
void lab(FakeMachine& machine)
{
    machine.local.hostName = "Labclient";
    machine.local.localAddresses = {"192.168.1.20"};
    machine.local.gatewayAddress = "192.168.1.1";
    // The automatic range is one /24 although the adapter below holds a whole /16. The gap between
    // the two is what lets the cases ask for ranges wider than a /24 that still lie inside one
    // adapter's network.
    machine.local.autoRangeStart = "192.168.1.0";
    machine.local.autoRangeEnd = "192.168.1.255";
    machine.local.autoRangeMask = "255.255.255.0";
    platform::AdapterRecord adapter;
    adapter.name = "lan0";
    adapter.address = "192.168.1.20";
    adapter.mask = "255.255.0.0";
    machine.adapters = {adapter};
    // Three hosts lie in 192.168.1.x and one in 192.168.2.x, so a narrow sweep is expected to find
    // 3 and a wide one 4. Changing this list changes the counts in most sweep cases.
    machine.resolver.hosts = {{"192.168.1.1", mac(1)},
                              {"192.168.1.20", mac(0x20)},
                              {"192.168.1.30", mac(0x30)},
                              {"192.168.2.40", mac(0x40)}};
    // This machine's own address, .1.20, has no entry: its expected name comes from hostName
    // above, and typedHostsReachTheObserver checks that no lookup is made for it.
    machine.names.names = {
        {"192.168.1.1", "gateway.lab"}, {"192.168.1.30", "printer"}, {"192.168.2.40", "far"}};
}

// Everything the observer hears, in order.
class Heard final : public SweepObserver
{
public:
    // A host is reported here before its names are known, so all three name fields must still be
    // empty. A failing QVERIFY records the failure and returns from this callback only, so the
    // host is then also absent from found.
    void hostFound(const SweptHost& host) override
    {
        const std::lock_guard lock(m_mutex);
        QVERIFY(host.listName.empty() && !host.ownName && !host.names.dns);
        found.push_back(host);
    }
    void hostNamed(const SweptHost& host) override
    {
        const std::lock_guard lock(m_mutex);
        named.push_back(host);
    }
    void progress(const SweepProgress& at) override
    {
        const std::lock_guard lock(m_mutex);
        progresses.push_back(at);
    }
    void notice(const std::string& sentence) override { notices.push_back(sentence); }
    // Keeps just the host count of each end. Comparing the list with a single element therefore
    // checks two things at once: the sweep ended exactly once, and with that many hosts.
    void sweepEnded(const SweepSummary& summary) override { ended.push_back(summary.hosts.size()); }

    std::vector<SweptHost> found;
    std::vector<SweptHost> named;
    std::vector<SweepProgress> progresses;
    std::vector<std::string> notices;
    std::vector<std::size_t> ended;

private:
    // Held while found, named and progresses are appended to. The cases read those lists without
    // it, which is why they do so after sweep() has returned.
    std::mutex m_mutex;
};

// Fields not set here keep the defaults of SweepRequest; cases that need another rate, or names
// switched off, change the returned request before handing it to prepare().
SweepRequest request(const char* first, const char* last,
                     arp::PathChoice path = arp::PathChoice::Automatic)
{
    SweepRequest made;
    made.first = ipv4FromText(first);
    made.last = ipv4FromText(last);
    made.path = path;
    return made;
}

} // namespace

// Qt Test pairs each slot with the slot of the same name plus _data and runs it once per row.
// Every case builds its own FakeMachine, so no case depends on what another one did or on their
// order.
class TestSweepSession final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Nine situations, each for a narrow and a wide range, give 18 rows. The values of a row must
    // follow the order and the exact types of the columns, and QFETCH finds a column by its name.
    void pathChoice_data()
    {
        QTest::addColumn<bool>("wide");
        QTest::addColumn<arp::PathChoice>("choice");
        QTest::addColumn<bool>("rawOpen");
        QTest::addColumn<QString>("helper");
        QTest::addColumn<int>("helperRefuses"); // -1: it serves
        QTest::addColumn<QString>("path");      // or the refusal
        QTest::addColumn<QString>("tried");
        using arp::PathChoice;
        // Lies outside the values taken from HelperUnavailable, so pathChoice can tell "no
        // refusal" from a refusal by its sign. The reasons travel as int, which needs no metatype
        // declaration of its own.
        const int serves = -1;
        const int busy = int(arp::HelperUnavailable::Busy);
        const int missing = int(arp::HelperUnavailable::Missing);
        for (const bool wide : {false, true}) {
            const QString size = wide ? "wide: " : "narrow: ";
            // Preparing a narrow sweep logs a kernel step; preparing a wide one does not. The busy
            // row thus expects "raw,helper /h,kernel" when narrow and "raw,helper /h" when wide.
            // For wide ranges the kernel shows up only once the sweep runs, as "wide kernel" in
            // wideHelperFallsBackToTheKernel.
            const QString kernel = wide ? "" : ",kernel";
            QTest::newRow(qPrintable(size + "automatic takes raw"))
                << wide << PathChoice::Automatic << true << "/h" << serves << "raw"
                << "raw";
            QTest::newRow(qPrintable(size + "automatic without raw takes the helper"))
                << wide << PathChoice::Automatic << false << "/h" << serves << "helper"
                << "raw,helper /h";
            QTest::newRow(qPrintable(size + "a busy helper falls back to the kernel"))
                << wide << PathChoice::Automatic << false << "/h" << busy << "kernel"
                << "raw,helper /h" + kernel;
            QTest::newRow(qPrintable(size + "no helper: the kernel"))
                << wide << PathChoice::Automatic << false << "" << serves << "kernel"
                << "raw" + kernel;
            // Raw is open and a helper would serve, yet neither may be tried: an explicit choice
            // skips the automatic order. mid(1) drops the leading comma, turning ",kernel" into
            // "kernel" and leaving the empty wide text empty.
            QTest::newRow(qPrintable(size + "kernel asked for"))
                << wide << PathChoice::Kernel << true << "/h" << serves << "kernel"
                << kernel.mid(1);
            // A helper is ready at /h, but a path asked for by name has no fallback: the session
            // is refused and only "raw" is logged.
            QTest::newRow(qPrintable(size + "raw refused"))
                << wide << PathChoice::Raw << false << "/h" << serves
                << QString::fromUtf8(arp::RawPathRefusal) << "raw";
            // With no helper to start, the refusal comes before any step, so the log stays empty
            // even though raw is open.
            QTest::newRow(qPrintable(size + "helper asked for, none found"))
                << wide << PathChoice::Helper << true << "" << serves
                << "No trellion-arp-helper was found beside trellion-scan; give its place with "
                   "--helper FILE."
                << "";
            // The same busy helper that makes the automatic choice move on to the kernel is an
            // error here, because the helper was asked for.
            QTest::newRow(qPrintable(size + "helper asked for, busy"))
                << wide << PathChoice::Helper << true << "/h" << busy
                << "The ARP helper /h holds its right but is busy: as many helpers serve sweeps "
                   "now as may, so try again in a few seconds, or use --path kernel."
                << "helper /h";
            QTest::newRow(qPrintable(size + "helper asked for, missing"))
                << wide << PathChoice::Helper << true << "/h" << missing
                << "No ARP helper program can be started at /h."
                << "helper /h";
        }
    }
    void pathChoice()
    {
        QFETCH(bool, wide);
        QFETCH(arp::PathChoice, choice);
        QFETCH(bool, rawOpen);
        QFETCH(QString, helper);
        QFETCH(int, helperRefuses);
        QFETCH(QString, path);
        QFETCH(QString, tried);
        FakeMachine machine;
        lab(machine);
        machine.rawOpen = rawOpen;
        machine.helper = helper.toStdString();
        // With -1 the fake keeps its own default; casting -1 to the enum would give it a reason
        // that none of the rows means.
        if (helperRefuses >= 0) {
            machine.helperRefuses = arp::HelperUnavailable(helperRefuses);
        }
        std::string error;
        const auto session = SweepSession::prepare(
            request("192.168.1.1", wide ? "192.168.2.254" : "192.168.1.254", choice), machine,
            error);
        // A null session means refusal, so one column serves both outcomes: the path's name on
        // success, the error sentence otherwise.
        QCOMPARE(QString::fromStdString(session ? arp::arpPathName(session->path()) : error), path);
        // The && keeps a null session from being dereferenced. For a refused row both sides are
        // false, so such a row rests on the sentence above and the steps below.
        QCOMPARE(session && session->wide(), wide && session);
        QStringList steps;
        for (const std::string& step : machine.tried()) {
            steps << QString::fromStdString(step);
        }
        // Comparing the joined text checks the order of the steps as well as their presence, and
        // fails on any extra attempt.
        QCOMPARE(steps.join(','), tried);
    }

    void rangeRefusals_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("last");
        QTest::addColumn<bool>("readable");
        QTest::addColumn<bool>("reachable");
        QTest::addColumn<QString>("error");
        // The range itself would be fine on the lab's adapter; only the failed reading of the
        // adapters causes this refusal.
        QTest::newRow("adapters unread") << "192.168.1.1"
                                         << "192.168.1.254" << false << true
                                         << "The network adapters of this machine cannot be read.";
        QTest::newRow("narrow range behind a router")
            << "10.0.0.1"
            << "10.0.0.254" << true << false
            << "No network adapter of this machine is on 10.0.0.1-10.0.0.254, so ARP cannot "
               "reach it (it lies behind a router or no route leads there).";
        QTest::newRow("wide range outside every adapter")
            << "10.0.0.1"
            << "10.0.3.254" << true << true
            << "No network adapter of this machine holds all of 10.0.0.1-10.0.3.254; a range "
               "wider than a /24 must lie inside the network of one adapter.";
        // A narrow range leaves out its .255 address, as the count of 255 in
        // automaticRangeIsTheFirstAdaptersNetwork also shows. Here that leaves nothing to ask, so
        // the range is refused although it is reachable.
        QTest::newRow("only the broadcast address")
            << "192.168.1.255"
            << "192.168.1.255" << true << true
            << "No network adapter of this machine is on 192.168.1.255-192.168.1.255, so ARP "
               "cannot reach it (it lies behind a router or no route leads there).";
    }
    void rangeRefusals()
    {
        QFETCH(QString, first);
        QFETCH(QString, last);
        QFETCH(bool, readable);
        QFETCH(bool, reachable);
        QFETCH(QString, error);
        FakeMachine machine;
        lab(machine);
        machine.readable = readable;
        machine.reachable = reachable;
        std::string said;
        // The buffers behind qPrintable live until the end of this full expression, and request()
        // has turned them into addresses by then.
        QVERIFY(
            !SweepSession::prepare(request(qPrintable(first), qPrintable(last)), machine, said));
        QCOMPARE(QString::fromStdString(said), error);
        QVERIFY(machine.tried().empty()); // no path is opened for a range that cannot be swept
    }

    void automaticRangeIsTheFirstAdaptersNetwork()
    {
        FakeMachine machine;
        lab(machine);
        machine.rawOpen = true;
        std::string error;
        const auto session = SweepSession::prepare(SweepRequest{}, machine, error);
        QVERIFY2(session, error.c_str());
        QCOMPARE(QString::fromStdString(session->rangeText()), "192.168.1.0-192.168.1.255");
        // The range text spans 256 addresses, but .255 is not counted: .0 to .254 make 255.
        QCOMPARE(session->addressCount(), 255);
    }

    // The same hosts, typed, whichever sweep finds them: role from this machine's addresses
    // and gateway, MAC bytes, the list's name, every source's name, this machine's own name.
    void typedHostsReachTheObserver_data()
    {
        QTest::addColumn<bool>("wide");
        QTest::newRow("narrow") << false;
        QTest::newRow("wide") << true;
    }
    void typedHostsReachTheObserver()
    {
        QFETCH(bool, wide);
        FakeMachine machine;
        lab(machine);
        machine.rawOpen = true;
        std::string error;
        const auto session = SweepSession::prepare(
            request("192.168.1.1", wide ? "192.168.2.254" : "192.168.1.254"), machine, error);
        QVERIFY2(session, error.c_str());
        Heard heard;
        const std::atomic<bool> stop{false};
        const SweepSummary summary = session->sweep(heard, stop);

        const std::vector<scan::Ipv4> expected =
            wide
                ? std::vector<scan::Ipv4>{ipv4FromText("192.168.1.1"), ipv4FromText("192.168.1.20"),
                                          ipv4FromText("192.168.1.30"),
                                          ipv4FromText("192.168.2.40")}
                : std::vector<scan::Ipv4>{ipv4FromText("192.168.1.1"), ipv4FromText("192.168.1.20"),
                                          ipv4FromText("192.168.1.30")};
        // QCOMPARE leaves the case on a mismatch, so this check must come before the indexing
        // below, which would otherwise run past a shorter list.
        QCOMPARE(summary.hosts.size(), expected.size());
        QCOMPARE(heard.found.size(), expected.size());
        QCOMPARE(heard.named.size(), expected.size());
        QCOMPARE(heard.ended, std::vector<std::size_t>{expected.size()});
        for (std::size_t i = 0; i < expected.size(); ++i) {
            QCOMPARE(summary.hosts[i].address, expected[i]); // by address
        }
        const SweptHost& gateway = summary.hosts[0];
        QCOMPARE(gateway.role, Role::Gateway);
        QCOMPARE(gateway.mac, mac(1));
        // The list's name has its first letter raised, while the name as the DNS source gave it
        // stays unchanged in names.dns.
        QCOMPARE(gateway.listName, std::string("Gateway.lab"));
        QCOMPARE(gateway.names.dns, std::optional<std::string>("gateway.lab"));
        QVERIFY(!gateway.ownName);
        // This machine is named from its own host name. Its ownName is filled, whereas the
        // gateway's must stay empty.
        const SweptHost& own = summary.hosts[1];
        QCOMPARE(own.role, Role::Local);
        QCOMPARE(own.ownName, std::optional<std::string>("Labclient"));
        QCOMPARE(own.listName, std::string("Labclient"));
        QCOMPARE(machine.names.lookups("192.168.1.20"), 0); // asked of nobody
        QCOMPARE(summary.hosts[2].role, Role::None);
        QCOMPARE(summary.hosts[2].listName, std::string("Printer"));
        QCOMPARE(summary.path, wide ? arp::ArpPath::Raw : arp::ArpPath::Raw);
        QVERIFY(!summary.stopped && !summary.pathFailed);
        // The found host already carries its role, its names come with hostNamed.
        for (const SweptHost& host : heard.found) {
            QCOMPARE(host.role, sweep::roleOf(host.address, session->local()));
        }
        // The machine's clock: one reading at the start, one at the end.
        QCOMPARE(summary.took, std::chrono::steady_clock::duration(250ms));
    }

    void namesOffAsksNobody()
    {
        FakeMachine machine;
        lab(machine);
        machine.rawOpen = true;
        SweepRequest asked = request("192.168.1.1", "192.168.1.254");
        // Only the naming is switched off; the same three hosts must still be found.
        asked.names = false;
        std::string error;
        const auto session = SweepSession::prepare(asked, machine, error);
        Heard heard;
        const std::atomic<bool> stop{false};
        const SweepSummary summary = session->sweep(heard, stop);
        QCOMPARE(summary.hosts.size(), std::size_t(3));
        QCOMPARE(machine.names.lookups("192.168.1.30"), 0);
        QCOMPARE(summary.hosts[2].listName, std::string());
        QVERIFY(!summary.hosts[2].names.dns);
    }

    void narrowProgressCountsQuestionsAndAnswers()
    {
        FakeMachine machine;
        lab(machine);
        machine.rawOpen = true;
        std::string error;
        const auto session =
            SweepSession::prepare(request("192.168.1.1", "192.168.1.255"), machine, error);
        Heard heard;
        const std::atomic<bool> stop{false};
        session->sweep(heard, stop);
        int asked = 0;
        int found = 0;
        for (const SweepProgress& at : heard.progresses) {
            // The highest values are taken, so the check does not depend on the order or number of
            // the reports. With no report at all both stay 0 and the comparisons below fail.
            asked = std::max(asked, at.asked);
            found = std::max(found, at.found);
            // A narrow sweep gives no estimate of the time left, in any of its reports.
            QCOMPARE(at.secondsLeft, -1);
        }
        QCOMPARE(asked, 254);
        QCOMPARE(found, 3);
    }

    void wideProgressAndRateComeFromTheWideSweep()
    {
        FakeMachine machine;
        lab(machine);
        machine.rawOpen = true;
        SweepRequest asked = request("192.168.1.0", "192.168.2.255");
        asked.rate = 500;
        std::string error;
        const auto session = SweepSession::prepare(asked, machine, error);
        Heard heard;
        const std::atomic<bool> stop{false};
        session->sweep(heard, stop);
        // Shows that the rate of the request is handed through to the machine's wide sweep.
        QCOMPARE(machine.rateAsked, 500);
        QCOMPARE(heard.progresses.size(), std::size_t(2));
        // Two full blocks of 256 addresses. Unlike a narrow sweep, the wide one also counts .0 and
        // .255 of each block.
        QCOMPARE(heard.progresses[0].asked, 512);
        QCOMPARE(heard.progresses[0].found, 4);
        QCOMPARE(heard.progresses[0].secondsLeft, 2);  // 1.5 s, rounded up
        QCOMPARE(heard.progresses[1].secondsLeft, -1); // the names follow
    }

    // A helper that refuses the sweep, or breaks down twice, costs time, not hosts.
    void wideHelperFallsBackToTheKernel_data()
    {
        // Scripts the outcome of successive helper sweeps, one verdict each. Once the list is used
        // up the helper serves, so an empty list means the first sweep succeeds.
        QTest::addColumn<QList<int>>("sweeps");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("tried");
        QTest::addColumn<QString>("notice");
        using Verdict = arp::HelperSweepVerdict;
        QTest::newRow("serves") << QList<int>{} << "helper"
                                << "raw,helper /h,helper sweep"
                                << "";
        // The single verdict is spent on the first sweep. A second helper is started, finds the
        // list empty and serves, so the path stays "helper".
        QTest::newRow("breaks down once: a fresh one serves")
            << QList<int>{int(Verdict::Done)} << "helper"
            << "raw,helper /h,helper sweep,helper /h,helper sweep"
            << "";
        // Two spent verdicts exhaust the retry: no third helper is started, the kernel sweeps, and
        // the observer gets no notice.
        QTest::newRow("breaks down twice")
            << QList<int>{int(Verdict::Done), int(Verdict::Done)} << "kernel"
            << "raw,helper /h,helper sweep,helper /h,helper sweep,wide kernel"
            << "";
        // A refusal is not retried, since the log shows one helper only. The kernel takes over at
        // once, and this is the one row in which the observer is told why.
        QTest::newRow("refuses")
            << QList<int>{int(Verdict::TooWide)} << "kernel"
            << "raw,helper /h,helper sweep,wide kernel"
            << "the ARP helper refused this sweep (it sweeps at most a /16); the kernel path "
               "sweeps it instead.";
    }
    void wideHelperFallsBackToTheKernel()
    {
        QFETCH(QList<int>, sweeps);
        QFETCH(QString, path);
        QFETCH(QString, tried);
        QFETCH(QString, notice);
        FakeMachine machine;
        lab(machine);
        machine.helper = "/h";
        for (const int verdict : sweeps) {
            machine.helperSweeps.push_back(arp::HelperSweepVerdict(verdict));
        }
        std::string error;
        const auto session =
            SweepSession::prepare(request("192.168.1.0", "192.168.2.255"), machine, error);
        QVERIFY2(session, error.c_str());
        // path() is what prepare() chose, the same in every row. The path in the summary is the
        // one that did the sweep in the end, and may differ from it after a fallback.
        QCOMPARE(session->path(), arp::ArpPath::Helper);
        Heard heard;
        const std::atomic<bool> stop{false};
        const SweepSummary summary = session->sweep(heard, stop);
        QCOMPARE(QString::fromUtf8(arp::arpPathName(summary.path)), path);
        // All four hosts of the lab in every row: a fallback must not lose or repeat any.
        QCOMPARE(summary.hosts.size(), std::size_t(4));
        QStringList steps;
        for (const std::string& step : machine.tried()) {
            steps << QString::fromStdString(step);
        }
        QCOMPARE(steps.join(','), tried);
        QCOMPARE(QString::fromStdString(heard.notices.empty() ? "" : heard.notices.front()),
                 notice);
    }

    // A watch sweeps again: the helper of the first sweep is gone, a fresh one is started.
    void everyWideSweepAfterTheFirstStartsAHelper()
    {
        FakeMachine machine;
        lab(machine);
        machine.helper = "/h";
        std::string error;
        const auto session =
            SweepSession::prepare(request("192.168.1.0", "192.168.2.255"), machine, error);
        Heard heard;
        const std::atomic<bool> stop{false};
        // Uses up the helper that prepare() started, so the second sweep has to start its own.
        session->sweep(heard, stop);
        const SweepSummary second = session->sweep(heard, stop);
        QCOMPARE(second.path, arp::ArpPath::Helper);
        // Kept in a local so that both iterators given to std::count belong to the same list.
        const auto steps = machine.tried();
        // One start by prepare() and one by the second sweep. A count of 3 would mean that the
        // first sweep had started a helper of its own as well.
        QCOMPARE(std::count(steps.begin(), steps.end(), "helper /h"), 2);
    }

    void stopEndsTheSweep_data()
    {
        QTest::addColumn<bool>("wide");
        QTest::newRow("narrow") << false;
        QTest::newRow("wide") << true;
    }
    void stopEndsTheSweep()
    {
        QFETCH(bool, wide);
        FakeMachine machine;
        lab(machine);
        machine.rawOpen = true;
        // A hundred more hosts, .100 to .199, so that there are answers to keep when the sweep is
        // cut short.
        for (int i = 100; i < 200; ++i) {
            machine.resolver.hosts["192.168.1." + std::to_string(i)] = mac(std::uint8_t(i));
        }
        std::atomic<bool> stop{false};
        std::atomic<int> started{0};
        machine.resolver.onResolve = [&](const std::string&) {
            // The increment is atomic and returns the new value, so exactly one call sees 120 and
            // sets the flag, even if probes run at the same time.
            if (++started == 120) {
                stop = true;
            }
        };
        std::string error;
        const auto session = SweepSession::prepare(
            request("192.168.1.1", wide ? "192.168.2.254" : "192.168.1.254"), machine, error);
        Heard heard;
        const SweepSummary summary = session->sweep(heard, stop);
        QVERIFY(summary.stopped);
        const int asked = int(machine.resolver.asked().size());
        QVERIFY(asked >= 120 && asked < (wide ? 508 : 254));
        // What was found before the stop is kept and every host of it named; no name is asked
        // of an address the stopped sweep did not report. (Which addresses answered before the
        // stop depends on how the probes were scheduled.)
        QVERIFY(!summary.hosts.empty());
        // Stopping ends the search, not the naming: each host kept in the summary still gets its
        // hostNamed call.
        QCOMPARE(heard.named.size(), summary.hosts.size());
        std::set<std::string> reported;
        for (const SweptHost& host : summary.hosts) {
            reported.insert(scan::ipv4ToText(host.address));
        }
        for (int i = 1; i < 255; ++i) {
            const std::string address = "192.168.1." + std::to_string(i);
            // Checked in one direction only: a lookup requires a reported host, but a reported
            // host may have no lookup, as is the case for this machine's own address.
            if (machine.names.lookups(address) != 0) {
                QVERIFY2(reported.count(address) != 0, address.c_str());
            }
        }
    }

    void stopBeforeTheSweepAsksNothing()
    {
        FakeMachine machine;
        lab(machine);
        machine.rawOpen = true;
        std::string error;
        const auto session =
            SweepSession::prepare(request("192.168.1.1", "192.168.1.254"), machine, error);
        Heard heard;
        // The flag is already set when sweep() is called, so the check for it must come before the
        // first question, not after it.
        const std::atomic<bool> stop{true};
        const SweepSummary summary = session->sweep(heard, stop);
        QVERIFY(machine.resolver.asked().empty());
        QVERIFY(summary.hosts.empty() && summary.stopped);
        // The braces make a list with one element, 0, not an empty list: sweepEnded must be called
        // once even when nothing was swept.
        QCOMPARE(heard.ended, std::vector<std::size_t>{0});
    }
};

// Runs the cases under a QCoreApplication, so no display is needed. The .moc file has to be
// included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestSweepSession)
#include "test_sweep_session.moc"
