// ARP resolution against real hosts and odd responders in a lab. Runs only inside the lab's
// client namespace (exit 77 elsewhere), with this layout:
//   lan0 198.51.100.20/24, lan1 203.0.113.5/24; hosts 198.51.100.1, .10 and .11;
//   responders 198.51.100.30 late300, .31 second, .32 twomacs, .33 malformed.
// "$TRELLION_LAB_CTL" ctl host-down IP takes a host off the network.
#include "arp/arp_system.h"
#include "arp/shared/arp_frame.h"
#include "arp/shared/arp_resolver.h"
#include "support/inside_lab.h"
#include "support/lab_addresses.h"
#include "support/lab_command.h"
#include "support/timed_resolve.h"

#include <QCoreApplication>
#include <QFile>
#include <QTest>
#include <algorithm>
#include <arpa/inet.h>
#include <cstring>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <map>
#include <net/if.h>
#include <netinet/if_ether.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace trellion::lab;
using trellion::testing::Timed;
using trellion::testing::timedResolve;
using namespace std::chrono_literals;
using namespace trellion::arp;
using Clock = std::chrono::steady_clock;

namespace {

constexpr uint32_t MalformedAnnounced = lan0(33 ^ 0x80); // announced, never owned
// The second-request responder counts an asker's requests within this window.
constexpr auto SecondResponderWindow = 3s;

QByteArray macText(const ArpAnswer& answer)
{
    return QByteArray(reinterpret_cast<const char*>(answer.mac.data()), 6).toHex(':');
}

std::unique_ptr<ArpResolver> resolverFor(const QString& path)
{
    if (path == QLatin1String("raw")) {
        return makeRawArpResolver();
    }
    if (path == QLatin1String("kernel")) {
        return makeKernelArpResolver();
    }
    return makeSystemArpResolver();
}

// The ARP requests our machine puts on lan0, with the kernel's time stamp of each: the first
// request for each address, as seen on the wire. Needs a packet socket (root).
class RequestRecorder
{
public:
    // Outgoing frames reach only sockets that take every protocol.
    RequestRecorder() : m_socket(::socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, htons(ETH_P_ALL)))
    {
        const int on = 1;
        sockaddr_ll at{};
        at.sll_family = AF_PACKET;
        at.sll_protocol = htons(ETH_P_ALL);
        at.sll_ifindex = static_cast<int>(::if_nametoindex("lan0"));
        timeval tick{0, 50000};
        if (m_socket < 0 || at.sll_ifindex == 0 ||
            ::setsockopt(m_socket, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on) != 0 ||
            ::setsockopt(m_socket, SOL_SOCKET, SO_RCVTIMEO, &tick, sizeof tick) != 0 ||
            ::bind(m_socket, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0) {
            return;
        }
        m_thread = std::thread([this] { record(); });
    }
    ~RequestRecorder()
    {
        stop();
        if (m_socket >= 0) {
            ::close(m_socket);
        }
    }
    bool recording() const { return m_thread.joinable(); }
    // Stops recording; returns the first request's time for each address, in seconds.
    std::map<uint32_t, double> stop()
    {
        m_stop = true;
        if (m_thread.joinable()) {
            m_thread.join();
        }
        return m_first;
    }

private:
    void record()
    {
        while (!m_stop) {
            uint8_t frame[128];
            char control[256];
            sockaddr_ll from{};
            iovec data{frame, sizeof frame};
            msghdr message{&from, sizeof from, &data, 1, control, sizeof control, 0};
            const ssize_t length = ::recvmsg(m_socket, &message, 0);
            if (length <= 0 || from.sll_pkttype != PACKET_OUTGOING) {
                continue;
            }
            const auto arp = decodeArpFrame(std::span<const uint8_t>(frame, std::size_t(length)));
            for (cmsghdr* item = CMSG_FIRSTHDR(&message); item != nullptr && arp;
                 item = CMSG_NXTHDR(&message, item)) {
                if (item->cmsg_level == SOL_SOCKET && item->cmsg_type == SCM_TIMESTAMPNS &&
                    arp->operation == ArpOpRequest && arp->senderIp == Client) {
                    timespec stamp{};
                    std::memcpy(&stamp, CMSG_DATA(item), sizeof stamp);
                    m_first.try_emplace(arp->targetIp, double(stamp.tv_sec) + stamp.tv_nsec / 1e9);
                }
            }
        }
    }

    int m_socket;
    std::atomic<bool> m_stop{false};
    std::map<uint32_t, double> m_first; // the recording thread's until stop()
    std::thread m_thread;
};

void addPathRows(std::initializer_list<const char*> paths)
{
    QTest::addColumn<QString>("path");
    for (const char* path : paths) {
        QTest::newRow(path) << QString::fromLatin1(path);
    }
}

} // namespace

#define RESOLVER_OR_SKIP(path)                                                                     \
    const std::unique_ptr<ArpResolver> resolver = resolverFor(path);                               \
    if (!resolver) {                                                                               \
        QSKIP("no raw-socket rights (CAP_NET_RAW) for the raw path");                              \
    }

class TestLabArp final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void realHostsAnswer_data() { addPathRows({"raw", "kernel", "system"}); }
    void realHostsAnswer()
    {
        QFETCH(QString, path);
        RESOLVER_OR_SKIP(path);
        for (const uint32_t host : {Gateway, Host}) {
            const Timed result = timedResolve(*resolver, host);
            QVERIFY2(result.answer.ok, qPrintable(dotted(host)));
            QCOMPARE(result.answer.length, 6);
            QVERIFY(isUnicastMac(result.answer.mac));
        }
    }

    void rawAndKernelPathsAgree()
    {
        const std::unique_ptr<ArpResolver> raw = makeRawArpResolver();
        if (!raw) {
            QSKIP("no raw-socket rights (CAP_NET_RAW) for the raw path");
        }
        const std::unique_ptr<ArpResolver> kernel = makeKernelArpResolver();
        for (const uint32_t host : {Gateway, Host}) {
            const ArpAnswer byRaw = timedResolve(*raw, host).answer;
            const ArpAnswer byKernel = timedResolve(*kernel, host).answer;
            QVERIFY(byRaw.ok && byKernel.ok);
            QCOMPARE(macText(byRaw), macText(byKernel));
        }
    }

    void ownAddressAnswersWithTheInterfaceMac_data() { addPathRows({"raw", "kernel"}); }
    void ownAddressAnswersWithTheInterfaceMac()
    {
        QFETCH(QString, path);
        RESOLVER_OR_SKIP(path);
        QFile address(QStringLiteral("/sys/class/net/lan0/address"));
        QVERIFY(address.open(QIODevice::ReadOnly));
        const Timed result = timedResolve(*resolver, Client);
        QVERIFY(result.answer.ok);
        QCOMPARE(macText(result.answer), address.readAll().trimmed());
    }

    void silentAddressFailsAfterTheBoundedWait_data() { addPathRows({"raw", "kernel"}); }
    void silentAddressFailsAfterTheBoundedWait()
    {
        QFETCH(QString, path);
        RESOLVER_OR_SKIP(path);
        const auto bound = path == QLatin1String("raw") ? Clock::duration(ProbeWait)
                                                        : Clock::duration(KernelResolveWait);
        for (const uint32_t silent : {Silent, SilentOnLan1}) {
            const Timed result = timedResolve(*resolver, silent);
            QVERIFY2(!result.answer.ok, qPrintable(dotted(silent)));
            QCOMPARE(result.answer.length, 0);
            // It really waited, and not much longer than promised.
            QVERIFY(result.took >= bound - 20ms);
            QVERIFY(result.took < bound + 1s);
        }
    }

    void offSubnetAddressFailsAtOnce_data() { addPathRows({"raw", "kernel"}); }
    void offSubnetAddressFailsAtOnce()
    {
        QFETCH(QString, path);
        RESOLVER_OR_SKIP(path);
        for (const uint32_t address : {OffSubnet, lan0(255), 0xE0000001u /* 224.0.0.1 */}) {
            const Timed result = timedResolve(*resolver, address);
            QVERIFY2(!result.answer.ok, qPrintable(dotted(address)));
            QVERIFY(result.took < 200ms);
        }
    }

    void lateHostIsFound_data() { addPathRows({"raw", "kernel"}); }
    void lateHostIsFound()
    {
        QFETCH(QString, path);
        RESOLVER_OR_SKIP(path);
        const Timed result = timedResolve(*resolver, Late);
        QVERIFY(result.answer.ok);
        if (path == QLatin1String("raw")) {
            QVERIFY(result.took >= 290ms); // really asked, not taken from a cache
        }
    }

    // The responder counts requests per asker; each path needs a fresh count.
    void hostAnsweringOnlyTheSecondRequestIsFound_data() { addPathRows({"kernel", "raw"}); }
    void hostAnsweringOnlyTheSecondRequestIsFound()
    {
        QFETCH(QString, path);
        RESOLVER_OR_SKIP(path);
        std::this_thread::sleep_for(SecondResponderWindow);
        const Timed result = timedResolve(*resolver, Second);
        QVERIFY(result.answer.ok);
        QCOMPARE(result.answer.length, 6);
    }

    void twoMacsGiveOneConsistentAnswer()
    {
        QByteArray first;
        for (const char* path : {"raw", "kernel", "raw", "kernel"}) {
            const std::unique_ptr<ArpResolver> resolver = resolverFor(QString::fromLatin1(path));
            if (!resolver) {
                continue;
            }
            const ArpAnswer answer = timedResolve(*resolver, TwoMacs).answer;
            QVERIFY2(answer.ok, path);
            if (first.isEmpty()) {
                first = macText(answer);
            }
            QCOMPARE(macText(answer), first);
        }
    }

    void malformedFramesNeverAnswer_data() { addPathRows({"raw", "kernel"}); }
    void malformedFramesNeverAnswer()
    {
        QFETCH(QString, path);
        RESOLVER_OR_SKIP(path);
        for (const uint32_t address : {Malformed, MalformedAnnounced}) {
            QVERIFY2(!timedResolve(*resolver, address).answer.ok, qPrintable(dotted(address)));
        }
    }

    void concurrentSweepTakesOneWaitNotMany_data() { addPathRows({"raw", "kernel"}); }
    void concurrentSweepTakesOneWaitNotMany()
    {
        QFETCH(QString, path);
        RESOLVER_OR_SKIP(path);
        // Every address meets the network afresh, and the second-request responder a fresh count.
        QVERIFY(labControl({QStringLiteral("neigh-flush")}));
        std::this_thread::sleep_for(SecondResponderWindow);
        constexpr int Callers = 256;
        std::vector<ArpAnswer> answers(Callers);
        const std::atomic<bool> stop{false};
        const Clock::time_point start = Clock::now();
        std::vector<std::thread> callers;
        for (int i = 0; i < Callers; ++i) {
            callers.emplace_back([&, i] { answers[i] = resolver->resolve(lan0(i), stop); });
        }
        for (auto& caller : callers) {
            caller.join();
        }
        const Clock::duration took = Clock::now() - start;
        // The path's wait once, plus the kernel path's spacing of its sends: concurrent
        // callers take about that, one after another they would take minutes.
        const auto longest = path == QLatin1String("raw")
                                 ? Clock::duration(ProbeWait)
                                 : Clock::duration(KernelResolveWait + Callers * KernelSendSpacing);
        QVERIFY2(took < longest + 10s, qPrintable(QString::number(took / 1ms)));
        // The whole burst of requests reaches every host: also the one that answers only a
        // repeated request.
        for (const uint32_t host : {Gateway, Host, Late, Second, TwoMacs, Client}) {
            QVERIFY2(answers[host & 0xff].ok, qPrintable(dotted(host)));
        }
        for (const uint32_t nobody : {Silent, Malformed, lan0(255)}) {
            QVERIFY2(!answers[nobody & 0xff].ok, qPrintable(dotted(nobody)));
        }
    }

    // The kernel path's first sends, one per address, go out KernelSendSpacing apart, so the
    // broadcasts they cause are spread over the sweep instead of arriving at every host at once.
    void kernelPathSpreadsItsBroadcasts()
    {
        QVERIFY(labControl({QStringLiteral("neigh-flush")}));
        RequestRecorder recorder;
        if (!recorder.recording()) {
            QSKIP("no packet socket (root) to watch the wire");
        }
        const std::unique_ptr<ArpResolver> kernel = makeKernelArpResolver();
        const std::atomic<bool> stop{false};
        std::vector<std::thread> callers;
        for (uint32_t last = 1; last <= 254; ++last) {
            callers.emplace_back([&, last] { kernel->resolve(lan0(last), stop); });
        }
        for (std::thread& caller : callers) {
            caller.join();
        }
        const std::map<uint32_t, double> first = recorder.stop();
        QVERIFY2(first.size() >= 250, qPrintable(QString::number(first.size())));
        std::vector<double> times;
        for (const auto& [target, time] : first) {
            times.push_back(time);
        }
        std::sort(times.begin(), times.end());
        // Paced, hardly any two leave closer than half the spacing (only where the machine
        // held a caller back and it caught up); in one burst nearly all of them do.
        const double half = double(KernelSendSpacing.count()) / 2e6;
        std::size_t close = 0;
        for (std::size_t i = 1; i < times.size(); ++i) {
            close += times[i] - times[i - 1] < half ? 1 : 0;
        }
        qInfo("%zu first requests over %.3f s, %zu of the gaps under %.2f ms", times.size(),
              times.back() - times.front(), close, half * 1e3);
        QVERIFY2(close < times.size() / 2, qPrintable(QString::number(close)));
    }

    void stopBeforeTheRequestFailsAtOnce_data() { addPathRows({"raw", "kernel"}); }
    void stopBeforeTheRequestFailsAtOnce()
    {
        QFETCH(QString, path);
        RESOLVER_OR_SKIP(path);
        const std::atomic<bool> stop{true};
        const Clock::time_point start = Clock::now();
        QVERIFY(!resolver->resolve(Host, stop).ok);
        QVERIFY(Clock::now() - start < 100ms);
    }

    // A stale entry is believed only when its host replies: a departed host and one that
    // answers nothing but ARP are not reported from it, a present host is, and at once, before
    // the kernel's own check (which starts only after delay_first_probe_time) has said anything.
    void staleEntriesAreConfirmedByTheHostsReply()
    {
        const std::unique_ptr<ArpResolver> kernel = makeKernelArpResolver();
        const ArpAnswer presentBefore = timedResolve(*kernel, Host).answer;
        QVERIFY(presentBefore.ok);
        QVERIFY(timedResolve(*kernel, LeavingHost).answer.ok);
        if (!labControl({QStringLiteral("host-down"), dotted(LeavingHost)})) {
            QSKIP("the lab does not let this user take a host down");
        }
        // Their reachable time runs out: each entry keeps its MAC and turns STALE.
        for (const uint32_t address : {Host, LeavingHost, Late}) {
            QVERIFY(labControl({QStringLiteral("neigh-stale"), dotted(address)}));
            QCOMPARE(neighbourState(address), QStringLiteral("STALE"));
        }

        const Timed present = timedResolve(*kernel, Host);
        QVERIFY(present.answer.ok);
        QCOMPARE(macText(present.answer), macText(presentBefore));
        QVERIFY2(neighbourState(Host) != QStringLiteral("REACHABLE"),
                 "answered only by the kernel's own check");
        // Late answers ARP (late) but no other packet, like a host behind a firewall.
        // Given up after the usual wait, while the kernel's own check still runs (it declares a
        // departed host FAILED after delay_first_probe_time and three unicast probes).
        const QStringList checking{QStringLiteral("DELAY"), QStringLiteral("PROBE")};
        for (const uint32_t silent : {LeavingHost, Late}) {
            QVERIFY2(!timedResolve(*kernel, silent).answer.ok, qPrintable(dotted(silent)));
            QVERIFY2(checking.contains(neighbourState(silent)), qPrintable(dotted(silent)));
        }

        if (const std::unique_ptr<ArpResolver> raw = makeRawArpResolver()) {
            QVERIFY(!timedResolve(*raw, LeavingHost).answer.ok);
        }
    }
};

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    if (!trellion::testing::insideLab()) {
        std::fprintf(stderr, "test_lab_arp: not inside the lab (no lan0 with 198.51.100.20)\n");
        return 77;
    }
    TestLabArp test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_lab_arp.moc"
