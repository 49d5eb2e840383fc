// ARP resolution against real hosts and odd responders in a lab. Runs only inside the lab's
// client namespace (exit 77 elsewhere), with this layout:
//   lan0 198.51.100.20/24, lan1 203.0.113.5/24; hosts 198.51.100.1, .10 and .11;
//   responders 198.51.100.30 late300, .31 second, .32 twomacs, .33 malformed.
// "$TRELLION_LAB_CTL" ctl host-down IP takes a host off the network.
#include "arp/arp.h"
#include "arp/arp_frame.h"
#include "arp/arp_system.h"
#include "support/inside_lab.h"

#include <QCoreApplication>
#include <QFile>
#include <QTest>
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace trellion::platform;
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
constexpr uint32_t kLeavingHost = lab(11);
constexpr uint32_t kLate = lab(30);
constexpr uint32_t kSecond = lab(31);
constexpr uint32_t kTwoMacs = lab(32);
constexpr uint32_t kMalformed = lab(33);
constexpr uint32_t kMalformedAnnounced = lab(33 ^ 0x80); // announced, never owned
constexpr uint32_t kSilent = lab(99);
constexpr uint32_t kSilentOnLan1 = 0xCB00714Du; // 203.0.113.77
constexpr uint32_t kOffSubnet = 0xC0000201u;    // 192.0.2.1, behind the gateway
// The second-request responder counts an asker's requests within this window.
constexpr auto kSecondResponderWindow = 3s;

QString dotted(uint32_t address)
{
    return QStringLiteral("%1.%2.%3.%4")
        .arg(address >> 24)
        .arg((address >> 16) & 0xff)
        .arg((address >> 8) & 0xff)
        .arg(address & 0xff);
}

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

// Runs a command and returns its exit status and output. Plain fork and exec: the sanitizers
// follow those, unlike the clone-based spawning of QProcess.
std::pair<int, QByteArray> runCommand(const QStringList& arguments)
{
    std::vector<QByteArray> storage;
    for (const QString& argument : arguments) {
        storage.push_back(argument.toLocal8Bit());
    }
    std::vector<char*> argv;
    for (QByteArray& argument : storage) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    int output[2];
    if (::pipe(output) != 0) {
        return {-1, {}};
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(output[1], STDOUT_FILENO);
        ::close(output[0]);
        ::close(output[1]);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(output[1]);
    QByteArray text;
    char buffer[512];
    for (ssize_t n; (n = ::read(output[0], buffer, sizeof buffer)) > 0;) {
        text.append(buffer, n);
    }
    ::close(output[0]);
    int status = -1;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
        return {-1, text};
    }
    return {WEXITSTATUS(status), text};
}

// The kernel's neighbour entry state for an address on lan0, as ip(8) names it.
QString neighbourState(uint32_t address)
{
    const QList<QByteArray> words =
        runCommand({QStringLiteral("ip"), QStringLiteral("-4"), QStringLiteral("neigh"),
                    QStringLiteral("show"), dotted(address), QStringLiteral("dev"),
                    QStringLiteral("lan0")})
            .second.simplified()
            .split(' ');
    return words.size() > 1 ? QString::fromLatin1(words.last()) : QStringLiteral("NONE");
}

// Waits until the entry is no longer confirmed: STALE, or DELAY/PROBE when it was used lately.
bool waitUntilUnconfirmed(uint32_t address, std::chrono::seconds limit)
{
    const QStringList unconfirmed{QStringLiteral("STALE"), QStringLiteral("DELAY"),
                                  QStringLiteral("PROBE")};
    const Clock::time_point end = Clock::now() + limit;
    while (Clock::now() < end) {
        if (unconfirmed.contains(neighbourState(address))) {
            return true;
        }
        std::this_thread::sleep_for(200ms);
    }
    return false;
}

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
        for (const uint32_t host : {kGateway, kHost}) {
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
        for (const uint32_t host : {kGateway, kHost}) {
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
        const Timed result = timedResolve(*resolver, kOurAddress);
        QVERIFY(result.answer.ok);
        QCOMPARE(macText(result.answer), address.readAll().trimmed());
    }

    void silentAddressFailsAfterTheBoundedWait_data() { addPathRows({"raw", "kernel"}); }
    void silentAddressFailsAfterTheBoundedWait()
    {
        QFETCH(QString, path);
        RESOLVER_OR_SKIP(path);
        const auto bound = path == QLatin1String("raw") ? Clock::duration(kRawWait)
                                                        : Clock::duration(kKernelResolveWait);
        for (const uint32_t silent : {kSilent, kSilentOnLan1}) {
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
        for (const uint32_t address : {kOffSubnet, lab(255), 0xE0000001u /* 224.0.0.1 */}) {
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
        const Timed result = timedResolve(*resolver, kLate);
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
        std::this_thread::sleep_for(kSecondResponderWindow);
        const Timed result = timedResolve(*resolver, kSecond);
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
            const ArpAnswer answer = timedResolve(*resolver, kTwoMacs).answer;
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
        for (const uint32_t address : {kMalformed, kMalformedAnnounced}) {
            QVERIFY2(!timedResolve(*resolver, address).answer.ok, qPrintable(dotted(address)));
        }
    }

    void concurrentSweepTakesOneWaitNotMany_data() { addPathRows({"raw", "kernel"}); }
    void concurrentSweepTakesOneWaitNotMany()
    {
        QFETCH(QString, path);
        RESOLVER_OR_SKIP(path);
        constexpr int kCallers = 256;
        std::vector<ArpAnswer> answers(kCallers);
        const std::atomic<bool> stop{false};
        const Clock::time_point start = Clock::now();
        std::vector<std::thread> callers;
        for (int i = 0; i < kCallers; ++i) {
            callers.emplace_back([&, i] { answers[i] = resolver->resolve(lab(i), stop); });
        }
        for (auto& caller : callers) {
            caller.join();
        }
        const Clock::duration took = Clock::now() - start;
        // The longest single wait of the path (a stale entry's check, for the kernel path):
        // concurrent callers take about that, one after another they would take minutes.
        const auto longest = path == QLatin1String("raw") ? Clock::duration(kRawWait)
                                                          : Clock::duration(kKernelConfirmCap);
        QVERIFY2(took < longest + 10s, qPrintable(QString::number(took / 1ms)));
        for (const uint32_t host : {kGateway, kHost, kLate, kTwoMacs, kOurAddress}) {
            QVERIFY2(answers[host & 0xff].ok, qPrintable(dotted(host)));
        }
        for (const uint32_t nobody : {kSilent, kMalformed, lab(255)}) {
            QVERIFY2(!answers[nobody & 0xff].ok, qPrintable(dotted(nobody)));
        }
    }

    void stopBeforeTheRequestFailsAtOnce_data() { addPathRows({"raw", "kernel"}); }
    void stopBeforeTheRequestFailsAtOnce()
    {
        QFETCH(QString, path);
        RESOLVER_OR_SKIP(path);
        const std::atomic<bool> stop{true};
        const Clock::time_point start = Clock::now();
        QVERIFY(!resolver->resolve(kHost, stop).ok);
        QVERIFY(Clock::now() - start < 100ms);
    }

    // Last: it shortens the kernel's reachable time (when allowed) and takes a host away.
    void departedHostIsNotReportedAndPresentOneIsStillFound()
    {
        const QByteArray control = qgetenv("TRELLION_LAB_CTL");
        if (control.isEmpty()) {
            QSKIP("TRELLION_LAB_CTL not set: cannot take a host off the network");
        }
        // Lets entries lose their confirmation within seconds instead of 15-45 s; needs root in the
        // lab.
        QFile reachable(QStringLiteral("/proc/sys/net/ipv4/neigh/lan0/base_reachable_time_ms"));
        if (reachable.open(QIODevice::WriteOnly)) {
            reachable.write("1000\n");
            reachable.close();
        }
        const std::unique_ptr<ArpResolver> kernel = makeKernelArpResolver();
        const ArpAnswer before = timedResolve(*kernel, kLeavingHost).answer;
        QVERIFY(before.ok);
        const ArpAnswer presentBefore = timedResolve(*kernel, kHost).answer;
        QVERIFY(presentBefore.ok);

        if (runCommand({QString::fromLocal8Bit(control), QStringLiteral("ctl"),
                        QStringLiteral("host-down"), dotted(kLeavingHost)})
                .first != 0) {
            QSKIP("the lab does not let this user take a host down");
        }
        QVERIFY2(waitUntilUnconfirmed(kLeavingHost, 60s), "the entry stayed confirmed");
        QVERIFY(waitUntilUnconfirmed(kHost, 60s));

        // Both entries still hold a MAC; only the present host may be reported.
        const Timed departed = timedResolve(*kernel, kLeavingHost);
        QVERIFY(!departed.answer.ok);
        QVERIFY(departed.took < kKernelConfirmCap + 1s);
        const Timed present = timedResolve(*kernel, kHost);
        QVERIFY(present.answer.ok);
        QCOMPARE(macText(present.answer), macText(presentBefore));

        if (const std::unique_ptr<ArpResolver> raw = makeRawArpResolver()) {
            QVERIFY(!timedResolve(*raw, kLeavingHost).answer.ok);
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
