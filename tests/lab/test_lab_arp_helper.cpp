// The helper path in the lab, run as nobody by tests/lab/run_with_helper.sh with a copy of
// trellion-arp-helper that holds CAP_NET_RAW (TRELLION_TEST_ARP_HELPER) and one that does not
// (TRELLION_TEST_ARP_HELPER_PLAIN). The ARP tests' lab (support/lab_addresses.h): lan0
// 198.51.100.20/24; hosts .1, .10, .11; responders .30 late300, .31 second, .32 twomacs,
// .33 malformed.
#include "arp/arp.h"
#include "arp/arp_helper_client.h"
#include "arp/arp_helper_protocol.h"
#include "arp/arp_system.h"
#include "support/helper_process.h"
#include "support/inside_lab.h"
#include "support/lab_addresses.h"
#include "support/lab_command.h"
#include "support/timed_resolve.h"

#include <QFile>
#include <QTest>
#include <thread>
#include <unistd.h>

using namespace trellion::lab;
using trellion::testing::HelperProcess;
using trellion::testing::Timed;
using trellion::testing::timedResolve;
using namespace std::chrono_literals;
using namespace trellion::arp;

namespace {

std::string helperPath(const char* variable)
{
    return qEnvironmentVariable(variable).toStdString();
}

QByteArray statusLine(pid_t pid, const QByteArray& key)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) {
        return {};
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(QByteArray(key).append(':'))) {
            return line.mid(key.size() + 1).trimmed();
        }
    }
    return {};
}

} // namespace

class TestLabArpHelper final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(::geteuid() != 0, "run as an ordinary user (tests/lab/run_with_helper.sh)");
        QVERIFY(!helperPath("TRELLION_TEST_ARP_HELPER").empty());
        QVERIFY2(!makeRawArpResolver(), "this user must not open a packet socket itself");
    }

    // The second-request responder counts per asker within 3 s: this runs first.
    void helperIsChosenAndAsksAtRawSpeed()
    {
        const auto resolver = makeSystemArpResolver(helperPath("TRELLION_TEST_ARP_HELPER"));
        QCOMPARE(resolver->path(), ArpPath::Helper);
        // Answered after the helper's own repeated request: the kernel, which has not asked,
        // has no entry for the address (a reply it did not ask for does not make one).
        const Timed second = timedResolve(*resolver, Second);
        QVERIFY(second.answer.ok);
        QCOMPARE(neighbourState(Second), QStringLiteral("NONE"));
        // Really asked on the wire: the answer comes 300 ms late.
        const Timed late = timedResolve(*resolver, Late);
        QVERIFY(late.answer.ok);
        QVERIFY(late.took >= 290ms);
        QCOMPARE(neighbourState(Late), QStringLiteral("NONE"));
        for (const uint32_t host : {Gateway, Host, TwoMacs, Client}) {
            QVERIFY(timedResolve(*resolver, host).answer.ok);
        }
        for (const uint32_t nobody : {Malformed, Silent, OffSubnet, lan0(255)}) {
            QVERIFY(!timedResolve(*resolver, nobody).answer.ok);
        }
    }

    void sweepThroughTheHelperFindsEveryHost()
    {
        const auto resolver = makeSystemArpResolver(helperPath("TRELLION_TEST_ARP_HELPER"));
        QCOMPARE(resolver->path(), ArpPath::Helper);
        std::vector<ArpAnswer> answers(255);
        const std::atomic<bool> stop{false};
        std::vector<std::thread> callers;
        for (uint32_t last = 1; last <= 254; ++last) {
            callers.emplace_back(
                [&, last] { answers[last] = resolver->resolve(lan0(last), stop); });
        }
        for (std::thread& caller : callers) {
            caller.join();
        }
        for (const uint32_t host : {Gateway, Host, lan0(11), Late, TwoMacs, Client}) {
            QVERIFY2(answers[host & 0xff].ok, qPrintable(QString::number(host & 0xff)));
        }
        for (const uint32_t nobody : {Silent, Malformed}) {
            QVERIFY(!answers[nobody & 0xff].ok);
        }
    }

    // What the helper keeps and what it takes, in its own protocol.
    void helperHoldsNoCapabilityAndTakesOneSweepOfLocalAddresses()
    {
        HelperProcess helper(helperPath("TRELLION_TEST_ARP_HELPER"));
        QVERIFY(helper.hello(2000ms) == HelperStatus::Ready);
        // The socket is open; every capability is gone, for good.
        QCOMPARE(statusLine(helper.pid(), "CapEff"), QByteArray("0000000000000000"));
        QCOMPARE(statusLine(helper.pid(), "CapPrm"), QByteArray("0000000000000000"));
        QCOMPARE(statusLine(helper.pid(), "NoNewPrivs"), QByteArray("1"));

        // Off-subnet addresses are never asked on the wire (no answer at once); one more than
        // a sweep (an address of it again) is refused outright.
        for (int i = 0; i <= kHelperRequestLimit; ++i) {
            QVERIFY(helper.send(encodeHelperRequest((OffSubnet & 0xffffff00u) | (i & 0xff))));
        }
        int noAnswer = 0;
        int refused = 0;
        for (int i = 0; i <= kHelperRequestLimit; ++i) {
            const std::optional<HelperFrame> frame = helper.receive(5000ms);
            QVERIFY(frame && frame->type == HelperFrameType::Reply);
            const std::optional<HelperReply> reply = decodeHelperReply(frame->payload);
            QVERIFY(reply);
            noAnswer += reply->result == ReplyResult::NoAnswer ? 1 : 0;
            refused += reply->result == ReplyResult::Refused ? 1 : 0;
        }
        QCOMPARE(noAnswer, kHelperRequestLimit);
        QCOMPARE(refused, 1);
        // Even a local address is refused now: it is outside the sweep's /24.
        QVERIFY(helper.send(encodeHelperRequest(Host)));
        const std::optional<HelperFrame> frame = helper.receive(2000ms);
        QVERIFY(frame);
        QVERIFY(decodeHelperReply(frame->payload)->result == ReplyResult::Refused);
    }

    void withoutAPrivilegedHelperTheKernelPathFindsTheHosts_data()
    {
        QTest::addColumn<QString>("helper");
        QTest::newRow("no helper") << QString();
        QTest::newRow("helper without the capability")
            << qEnvironmentVariable("TRELLION_TEST_ARP_HELPER_PLAIN");
    }
    void withoutAPrivilegedHelperTheKernelPathFindsTheHosts()
    {
        QFETCH(QString, helper);
        // The kernel path meets the network afresh, whatever earlier questions left behind.
        QVERIFY(labControl({QStringLiteral("neigh-flush")}));
        const auto resolver = makeSystemArpResolver(helper.toStdString());
        QCOMPARE(resolver->path(), ArpPath::Kernel);
        for (const uint32_t host : {Gateway, Host, Late}) {
            QVERIFY(timedResolve(*resolver, host).answer.ok);
        }
        QVERIFY(!timedResolve(*resolver, Malformed).answer.ok);
    }
};

int main(int argc, char** argv)
{
    if (!trellion::testing::insideLab()) {
        std::fprintf(stderr, "test_lab_arp_helper: not inside the lab\n");
        return 77;
    }
    TestLabArpHelper test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_lab_arp_helper.moc"
