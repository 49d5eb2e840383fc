// The helper as any local user may run it, with any input and environment: what it puts on the
// wire, how many copies of it serve at once, how long it lives. Runs as root on the lab's
// client (tests/lab/run_with_helper.sh --as-root) with a copy of trellion-arp-helper that holds
// CAP_NET_RAW (TRELLION_TEST_ARP_HELPER), which it starts as ordinary users. The frames are
// counted on the lab's bridge, at the far end of the client's cables. Lab layout as for
// test_lab_arp: lan0 198.51.100.20/24 with hosts .1, .10, .11 and responders .30-.33; lan1
// 203.0.113.5/24 with nobody on it but its gateway.
#include "arp/shared/arp_resolver.h"
#include "support/helper_process.h"
#include "support/inside_lab.h"
#include "support/lab_addresses.h"
#include "support/lab_wire_counter.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <set>
#include <sys/stat.h>

using namespace trellion::lab;
using trellion::testing::HelperProcess;
using trellion::testing::Nobody;
using namespace std::chrono_literals;
using namespace trellion::arp;
using Clock = std::chrono::steady_clock;

namespace {

// Users without an entry anywhere; the helper only ever looks at the number.
constexpr uid_t FirstOtherUser = 40001;

// Every case's addresses are silent, so each address asked costs exactly ProbeRequestCount
// frames: a helper that keeps to one sweep puts ProbeRequestCount x (addresses it took) on the
// wire.
struct FloodCase
{
    const char* name;
    int helpers = 1;
    int users = 1;            // 1: all as nobody; more: helper h runs as FirstOtherUser + h % users
    bool splitSubnet = false; // 198.51.100.192/26 reached through lan1 as well
    std::vector<uint32_t> (*requests)(int helper);
    int askedPerServingHelper; // requests that get an answer (no answer), the rest refused
    int servingHelpers;        // hellos that say ready
};

std::vector<uint32_t> oneAddress256Times(int)
{
    return std::vector<uint32_t>(256, lan0(99));
}

std::vector<uint32_t> twoNetworksAlternating(int)
{
    std::vector<uint32_t> targets;
    for (uint32_t i = 0; i < 10; ++i) {
        targets.push_back(lan0(100 + i));
        targets.push_back(lan1(100 + i));
    }
    return targets;
}

std::vector<uint32_t> oneNetworkOnTwoInterfaces(int)
{
    std::vector<uint32_t> targets;
    for (uint32_t i = 0; i < 5; ++i) {
        targets.push_back(lan0(100 + i)); // lan0
        targets.push_back(lan0(200 + i)); // lan1, through the split route
    }
    return targets;
}

// Ten addresses of lan1's network of its own for every helper.
std::vector<uint32_t> tenOwnAddresses(int helper)
{
    std::vector<uint32_t> targets;
    for (uint32_t i = 0; i < 10; ++i) {
        targets.push_back(lan1(20 + static_cast<uint32_t>(helper) * 10 + i));
    }
    return targets;
}

const FloodCase FloodCases[] = {
    {"one address 256 times", 1, 1, false, oneAddress256Times, 1, 1},
    {"two /24s alternating", 1, 1, false, twoNetworksAlternating, 10, 1},
    {"one /24 on two interfaces", 1, 1, true, oneNetworkOnTwoInterfaces, 5, 1},
    {"20 helpers of one user", 20, 1, false, tenOwnAddresses, 10, 2},
    {"20 helpers of five users", 20, 5, false, tenOwnAddresses, 10, 4},
};

std::vector<uint8_t> requestFrames(const std::vector<uint32_t>& targets)
{
    std::vector<uint8_t> bytes;
    for (const uint32_t target : targets) {
        const std::vector<uint8_t> frame = encodeHelperRequest(target);
        bytes.insert(bytes.end(), frame.begin(), frame.end());
    }
    return bytes;
}

struct Tally
{
    int replies = 0;
    int refused = 0;
    int answered = 0;
};

// Reads count replies (or what comes within the limit).
Tally readReplies(HelperProcess& helper, int count, std::chrono::milliseconds limit)
{
    Tally tally;
    const Clock::time_point end = Clock::now() + limit;
    while (tally.replies < count) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
        const std::optional<HelperFrame> frame = helper.receive(std::max(left, 1ms));
        if (!frame || frame->type != HelperFrameType::Reply) {
            break;
        }
        const std::optional<HelperReply> reply = decodeHelperReply(frame->payload);
        if (!reply) {
            break;
        }
        ++tally.replies;
        tally.refused += reply->result == ReplyResult::Refused ? 1 : 0;
        tally.answered += reply->result == ReplyResult::Answered ? 1 : 0;
    }
    return tally;
}

bool run(const QString& program, const QStringList& arguments)
{
    return QProcess::execute(program, arguments) == 0;
}

// Adds a route for part of lan0's network through lan1, inside the lab's client only.
class SplitSubnet final
{
public:
    SplitSubnet() { m_added = run("ip", {"route", "add", "198.51.100.192/26", "dev", "lan1"}); }
    ~SplitSubnet()
    {
        if (m_added) {
            run("ip", {"route", "del", "198.51.100.192/26", "dev", "lan1"});
        }
    }
    bool added() const { return m_added; }

private:
    bool m_added = false;
};

std::string helperPath()
{
    return qEnvironmentVariable("TRELLION_TEST_ARP_HELPER").toStdString();
}

QString seconds(Clock::duration duration)
{
    return QString::number(std::chrono::duration<double>(duration).count(), 'f', 2) + " s";
}

} // namespace

class TestLabArpHelperBounds final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(::geteuid() == 0, "run as root (tests/lab/run_with_helper.sh --as-root)");
        QVERIFY(!helperPath().empty());
        QVERIFY2(m_wire.open(), "cannot watch the lab's bridge");
    }

    // However a user drives helpers, the wire carries at most one sweep per serving helper,
    // and only a few helpers serve at once.
    void wireCarriesOneSweepPerServingHelper_data()
    {
        QTest::addColumn<int>("index");
        for (int i = 0; i < int(std::size(FloodCases)); ++i) {
            QTest::newRow(FloodCases[i].name) << i;
        }
    }
    void wireCarriesOneSweepPerServingHelper()
    {
        QFETCH(int, index);
        const FloodCase& flood = FloodCases[index];
        std::optional<SplitSubnet> split;
        if (flood.splitSubnet) {
            split.emplace();
            QVERIFY(split->added());
        }
        m_wire.clear();

        std::vector<std::unique_ptr<HelperProcess>> helpers;
        std::set<uint32_t> targets;
        for (int h = 0; h < flood.helpers; ++h) {
            const uid_t user =
                flood.users == 1 ? Nobody : FirstOtherUser + static_cast<uid_t>(h % flood.users);
            helpers.push_back(std::make_unique<HelperProcess>(helperPath(), user));
            for (const uint32_t target : flood.requests(h)) {
                targets.insert(target);
            }
        }
        int serving = 0;
        std::vector<int> servingIndexes;
        for (int h = 0; h < flood.helpers; ++h) {
            const std::optional<HelperStatus> status = helpers[h]->hello(5000ms);
            QVERIFY2(status == HelperStatus::Ready || status == HelperStatus::Busy,
                     qPrintable(QString("helper %1 gave no usable hello").arg(h)));
            if (status == HelperStatus::Ready) {
                ++serving;
                servingIndexes.push_back(h);
            }
        }
        for (const int h : servingIndexes) {
            QVERIFY(helpers[h]->send(requestFrames(flood.requests(h))));
        }
        // Counted first and checked after the frames, so that a failure shows both.
        std::vector<int> asked;
        bool everyRequestAnswered = true;
        int hostsAnswered = 0;
        for (const int h : servingIndexes) {
            const int sent = int(flood.requests(h).size());
            const Tally tally = readReplies(*helpers[h], sent, ProbeWait + 5s);
            everyRequestAnswered = everyRequestAnswered && tally.replies == sent;
            hostsAnswered += tally.answered;
            asked.push_back(sent - tally.refused);
        }
        const auto picks = [&](uint32_t target) {
            return targets.count(target) > 0;
        };
        const int expected = ProbeRequestCount * flood.askedPerServingHelper * flood.servingHelpers;
        // The counter reads on its own thread: every frame expected is in once it has counted
        // them (however busy the machine), and one more is given a moment to show.
        m_wire.awaitRequests(expected, picks, 10s);
        std::this_thread::sleep_for(200ms);
        helpers.clear();

        const int onLan0 = m_wire.requests(Wire::Lan0, picks);
        const int onLan1 = m_wire.requests(Wire::Lan1, picks);
        qInfo("%s: %d helpers serving, %d requests on lan0, %d on lan1", flood.name, serving,
              onLan0, onLan1);
        QCOMPARE(serving, flood.servingHelpers);
        QVERIFY(everyRequestAnswered);
        QCOMPARE(hostsAnswered, 0);
        QCOMPARE(asked, std::vector<int>(std::size_t(serving), flood.askedPerServingHelper));
        // The first request decides the network and the interface; every later one elsewhere
        // is refused without a frame.
        const bool firstOnLan1 = (flood.requests(0).front() & 0xffffff00u) == Lan1Network;
        QCOMPARE(onLan0 + onLan1, expected);
        QCOMPARE(firstOnLan1 ? onLan1 : onLan0, expected);
        QCOMPARE(m_wire.dropped(), 0u);
    }

    // A helper ends a few seconds after the last request it took, however its caller holds on.
    void helperEndsSoonAfterItsLastRequest_data()
    {
        QTest::addColumn<QString>("caller");
        QTest::addColumn<int>("limitMs");
        const int soon = int((HelperLinger + ProbeWait + 3s) / 1ms);
        QTest::newRow("never asks") << "never asks" << soon;
        QTest::newRow("asks once, keeps its socket") << "asks once" << soon;
        QTest::newRow("repeats a refused request") << "repeats" << soon;
        // New addresses, each just before the last one's linger ends: the lifetime ends it.
        QTest::newRow("trickles new addresses, one every 4 s")
            << "trickles" << int((HelperLifetime + 3s) / 1ms);
    }
    void helperEndsSoonAfterItsLastRequest()
    {
        QFETCH(QString, caller);
        QFETCH(int, limitMs);
        HelperProcess helper(helperPath(), Nobody);
        QVERIFY(helper.hello(5000ms) == HelperStatus::Ready);
        const Clock::time_point start = Clock::now();
        const Clock::time_point limit = start + std::chrono::milliseconds(limitMs);
        uint32_t next = 100;
        Clock::time_point nextRequest = start;
        bool ended = false;
        while (!ended && Clock::now() < limit + 2s) {
            if (Clock::now() >= nextRequest) {
                if (caller == "asks once" && next == 100) {
                    helper.send(encodeHelperRequest(lan0(next++)));
                } else if (caller == "repeats") {
                    helper.send(encodeHelperRequest(lan0(99)));
                    nextRequest += 200ms;
                } else if (caller == "trickles" && next < 200) {
                    helper.send(encodeHelperRequest(lan0(next++)));
                    nextRequest += HelperLinger - 1s;
                }
            }
            ended = helper.endsWithin(50ms);
        }
        const Clock::duration lived = Clock::now() - start;
        qInfo("caller that %s: the helper ended after %s", qPrintable(caller),
              qPrintable(ended ? seconds(lived) : QString("no end")));
        QVERIFY(ended);
        QVERIFY2(Clock::now() <= limit, qPrintable(seconds(lived)));
    }

    // Nothing the caller's environment names is read while the capability is held: a FIFO where
    // a netlink library would read its class names must not hold up the helper.
    void hostileEnvironmentIsNotRead()
    {
        QTemporaryDir directory("/tmp/trellion-env-XXXXXX");
        QVERIFY(directory.isValid());
        QVERIFY(::chmod(QFile::encodeName(directory.path()).constData(), 0755) == 0);
        const QByteArray fifo = QFile::encodeName(directory.filePath("classid"));
        QVERIFY(::mkfifo(fifo.constData(), 0666) == 0);
        const std::string configDirectory = directory.path().toStdString();
        HelperProcess helper(helperPath(), Nobody, {"NLSYSCONFDIR=" + configDirectory, "NLDBG=4"});
        const Clock::time_point start = Clock::now();
        const std::optional<HelperStatus> status = helper.hello(1000ms);
        qInfo("hello after %s", qPrintable(seconds(Clock::now() - start)));
        QVERIFY(status == HelperStatus::Ready);
        // And it sweeps as it should: the hosts answer, a silent address does not.
        QVERIFY(helper.send(requestFrames({lan0(1), lan0(10), lan0(11), lan0(99)})));
        std::set<uint32_t> answered;
        for (int i = 0; i < 4; ++i) {
            const std::optional<HelperFrame> frame = helper.receive(ProbeWait + 2s);
            QVERIFY(frame && frame->type == HelperFrameType::Reply);
            const std::optional<HelperReply> reply = decodeHelperReply(frame->payload);
            QVERIFY(reply);
            if (reply->result == ReplyResult::Answered) {
                answered.insert(reply->target);
            }
        }
        QVERIFY(answered == (std::set<uint32_t>{lan0(1), lan0(10), lan0(11)}));
    }

private:
    WireCounter m_wire;
};

int main(int argc, char** argv)
{
    if (!trellion::testing::insideLab()) {
        std::fprintf(stderr, "test_lab_arp_helper_bounds: not inside the lab\n");
        return 77;
    }
    QCoreApplication application(argc, argv);
    TestLabArpHelperBounds test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_lab_arp_helper_bounds.moc"
