// The helper path in the lab, run as nobody by tests/lab/run_with_helper.sh with a copy of
// trellion-arp-helper that holds CAP_NET_RAW (TRELLION_TEST_ARP_HELPER) and one that does not
// (TRELLION_TEST_ARP_HELPER_PLAIN). Lab layout as for test_lab_arp: lan0 198.51.100.20/24;
// hosts .1, .10, .11; responders .30 late300, .31 second, .32 twomacs, .33 malformed.
#include "arp/arp.h"
#include "arp/arp_helper_client.h"
#include "arp/arp_helper_protocol.h"
#include "arp/arp_system.h"
#include "lab/lab_command.h"
#include "support/inside_lab.h"

#include <QFile>
#include <QTest>
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace trellion::platform;
using trellion::lab::labControl;
using trellion::lab::runCommand;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

constexpr uint32_t lab(uint32_t last)
{
    return 0xC6336400u | last; // 198.51.100.x
}
constexpr uint32_t kOurAddress = lab(20);
constexpr uint32_t kGateway = lab(1);
constexpr uint32_t kHost = lab(10);
constexpr uint32_t kLate = lab(30);
constexpr uint32_t kSecond = lab(31);
constexpr uint32_t kTwoMacs = lab(32);
constexpr uint32_t kMalformed = lab(33);
constexpr uint32_t kSilent = lab(99);
constexpr uint32_t kOffSubnet = 0xC0000201u; // 192.0.2.1, behind the gateway

struct Timed
{
    ArpAnswer answer;
    Clock::duration took;
};

Timed timedResolve(ArpResolver& resolver, uint32_t address)
{
    const std::atomic<bool> stop{false};
    const Clock::time_point start = Clock::now();
    ArpAnswer answer = resolver.resolve(address, stop);
    return {answer, Clock::now() - start};
}

// The kernel's neighbour entry state for an address on lan0, as ip(8) names it.
QString neighbourState(uint32_t address)
{
    const QString dotted = QStringLiteral("%1.%2.%3.%4")
                               .arg(address >> 24)
                               .arg((address >> 16) & 0xff)
                               .arg((address >> 8) & 0xff)
                               .arg(address & 0xff);
    const QList<QByteArray> words =
        runCommand({QStringLiteral("ip"), QStringLiteral("-4"), QStringLiteral("neigh"),
                    QStringLiteral("show"), dotted, QStringLiteral("dev"), QStringLiteral("lan0")})
            .second.simplified()
            .split(' ');
    return words.size() > 1 ? QString::fromLatin1(words.last()) : QStringLiteral("NONE");
}

std::string helperPath(const char* variable)
{
    return qEnvironmentVariable(variable).toStdString();
}

// The helper started by hand, to speak its protocol directly.
class HelperProcess
{
public:
    explicit HelperProcess(const std::string& path)
    {
        int ends[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
            return;
        }
        m_pid = ::fork();
        if (m_pid == 0) {
            ::dup2(ends[1], STDIN_FILENO);
            ::dup2(ends[1], STDOUT_FILENO);
            char* const argv[] = {const_cast<char*>(path.c_str()), nullptr};
            ::execv(path.c_str(), argv);
            ::_exit(127);
        }
        ::close(ends[1]);
        m_socket = ends[0];
    }
    ~HelperProcess()
    {
        ::close(m_socket);
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    pid_t pid() const { return m_pid; }
    void send(const std::vector<uint8_t>& bytes)
    {
        QCOMPARE(::send(m_socket, bytes.data(), bytes.size(), MSG_NOSIGNAL),
                 static_cast<ssize_t>(bytes.size()));
    }
    std::optional<HelperFrame> receive(std::chrono::milliseconds limit)
    {
        const Clock::time_point end = Clock::now() + limit;
        for (;;) {
            if (std::optional<HelperFrame> frame = m_frames.next()) {
                return frame;
            }
            pollfd watched{m_socket, POLLIN, 0};
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
            if (left <= 0ms || ::poll(&watched, 1, static_cast<int>(left.count())) <= 0) {
                return std::nullopt;
            }
            uint8_t buffer[512];
            const ssize_t length = ::recv(m_socket, buffer, sizeof buffer, 0);
            if (length <= 0) {
                return std::nullopt;
            }
            m_frames.feed(std::span<const uint8_t>(buffer, static_cast<std::size_t>(length)));
        }
    }

private:
    pid_t m_pid = -1;
    int m_socket = -1;
    HelperFrameReader m_frames;
};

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
        const Timed second = timedResolve(*resolver, kSecond);
        QVERIFY(second.answer.ok);
        QCOMPARE(neighbourState(kSecond), QStringLiteral("NONE"));
        // Really asked on the wire: the answer comes 300 ms late.
        const Timed late = timedResolve(*resolver, kLate);
        QVERIFY(late.answer.ok);
        QVERIFY(late.took >= 290ms);
        QCOMPARE(neighbourState(kLate), QStringLiteral("NONE"));
        for (const uint32_t host : {kGateway, kHost, kTwoMacs, kOurAddress}) {
            QVERIFY(timedResolve(*resolver, host).answer.ok);
        }
        for (const uint32_t nobody : {kMalformed, kSilent, kOffSubnet, lab(255)}) {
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
            callers.emplace_back([&, last] { answers[last] = resolver->resolve(lab(last), stop); });
        }
        for (std::thread& caller : callers) {
            caller.join();
        }
        for (const uint32_t host : {kGateway, kHost, lab(11), kLate, kTwoMacs, kOurAddress}) {
            QVERIFY2(answers[host & 0xff].ok, qPrintable(QString::number(host & 0xff)));
        }
        for (const uint32_t nobody : {kSilent, kMalformed}) {
            QVERIFY(!answers[nobody & 0xff].ok);
        }
    }

    // What the helper keeps and what it takes, in its own protocol.
    void helperHoldsNoCapabilityAndTakesOneSweepOfLocalAddresses()
    {
        HelperProcess helper(helperPath("TRELLION_TEST_ARP_HELPER"));
        const std::optional<HelperFrame> hello = helper.receive(2000ms);
        QVERIFY(hello && hello->type == HelperFrameType::Hello);
        const std::optional<HelperHello> greeting = decodeHelperHello(hello->payload);
        QVERIFY(greeting && greeting->status == HelperStatus::Ready);
        // The socket is open; every capability is gone, for good.
        QCOMPARE(statusLine(helper.pid(), "CapEff"), QByteArray("0000000000000000"));
        QCOMPARE(statusLine(helper.pid(), "CapPrm"), QByteArray("0000000000000000"));
        QCOMPARE(statusLine(helper.pid(), "NoNewPrivs"), QByteArray("1"));

        // Off-subnet addresses are never asked on the wire (no answer at once); one more than
        // a sweep (an address of it again) is refused outright.
        for (int i = 0; i <= kHelperRequestLimit; ++i) {
            helper.send(encodeHelperRequest((kOffSubnet & 0xffffff00u) | (i & 0xff)));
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
        helper.send(encodeHelperRequest(kHost));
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
        for (const uint32_t host : {kGateway, kHost, kLate}) {
            QVERIFY(timedResolve(*resolver, host).answer.ok);
        }
        QVERIFY(!timedResolve(*resolver, kMalformed).answer.ok);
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
