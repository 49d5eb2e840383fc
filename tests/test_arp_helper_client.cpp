// The helper path's client against stand-in helpers: a good one is used, every kind of bad one
// is either refused at the start or costs only time, never an answer, because its questions go
// to the fallback resolver.
#include "arp/arp_helper_client.h"
#include "arp/arp_helper_protocol.h"
#include "support/fake_arp_helper_mac.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <thread>

using trellion::testing::fakeHelperMacFor;
using namespace std::chrono_literals;
using namespace trellion::arp;

// Lets the reason be a column of a QTest table, which stores its values in QVariant.
Q_DECLARE_METATYPE(trellion::arp::HelperUnavailable)

namespace {

constexpr MacAddress FallbackMac{0x02, 0xfa, 0x11, 0xba, 0xc4, 0x00};

// Answers every question with its own MAC and counts them.
class CountingFallback final : public ArpResolver
{
public:
    // The counter belongs to the test, because the fallback itself is handed over to the resolver
    // and can't be read afterwards.
    explicit CountingFallback(std::atomic<int>& calls) : m_calls(calls) {}
    ArpAnswer resolve(uint32_t, const std::atomic<bool>& stopRequested) override
    {
        // Counted before the stop flag is looked at, so a count of zero means the fallback was not
        // called at all, not merely that it gave up. The counter is atomic because questions come
        // from several threads.
        ++m_calls;
        if (stopRequested.load()) {
            return {};
        }
        return ArpAnswer{true, FallbackMac, 6};
    }

private:
    std::atomic<int>& m_calls;
};

// Quick enough for a test, long enough for a loaded machine.
constexpr ArpHelperTimings TestTimings{1000ms, 1000ms};

// A resolver together with the count of questions that reached its fallback. start() fills it in
// place, since the fallback refers to the counter and an atomic can't be moved.
struct Helper
{
    std::unique_ptr<ArpResolver> resolver;
    std::atomic<int> fallbackCalls{0};
};

// Asks all the questions at once, one thread for each, and returns the answers in the order of the
// targets.
std::vector<ArpAnswer> resolveTogether(ArpResolver& resolver, const std::vector<uint32_t>& targets)
{
    // Sized before the threads start, so that each one writes its own element and the vector never
    // reallocates under them.
    std::vector<ArpAnswer> answers(targets.size());
    const std::atomic<bool> stop{false};
    std::vector<std::thread> callers;
    for (std::size_t i = 0; i < targets.size(); ++i) {
        // The index is captured by value because the loop goes on changing it. The rest is
        // captured by reference, which holds only because the threads are joined before this
        // function returns.
        callers.emplace_back([&, i] { answers[i] = resolver.resolve(targets[i], stop); });
    }
    for (std::thread& caller : callers) {
        caller.join();
    }
    return answers;
}

} // namespace

class TestArpHelperClient final : public QObject
{
    Q_OBJECT

    QTemporaryDir m_directory;

    // The stand-in helper under the name that selects its behaviour.
    QString helperNamed(const QString& mode)
    {
        const QString path = m_directory.filePath(mode);
        // Tests share the directory and several use the same mode, so a link that is already there
        // is reused.
        if (!QFile::exists(path)) {
            QFile::link(QStringLiteral(FAKE_ARP_HELPER), path);
        }
        return path;
    }

    // Tests check helper.resolver themselves before they ask anything.
    void start(Helper& helper, const QString& mode)
    {
        helper.resolver = makeHelperArpResolver(
            helperNamed(mode).toStdString(),
            std::make_unique<CountingFallback>(helper.fallbackCalls), TestTimings);
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_directory.isValid()); }

    // Each is refused at the start, and the caller learns why, to say what helps.
    void helperThatCannotServeIsNotUsed_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<HelperUnavailable>("why");
        // A helper that is absent, lacks privileges or is busy has its own reason; the five ways
        // of greeting wrongly share NoGreeting.
        const std::pair<const char*, HelperUnavailable> cases[] = {
            {"missing", HelperUnavailable::Missing},
            {"unprivileged", HelperUnavailable::NotPrivileged},
            {"busy", HelperUnavailable::Busy},
            {"wrongversion", HelperUnavailable::NoGreeting},
            {"oldversion", HelperUnavailable::NoGreeting},
            {"silent", HelperUnavailable::NoGreeting},
            {"garbagehello", HelperUnavailable::NoGreeting},
            {"twohellos", HelperUnavailable::NoGreeting}};
        for (const auto& [mode, why] : cases) {
            QTest::newRow(mode) << QString::fromLatin1(mode) << why;
        }
    }
    void helperThatCannotServeIsNotUsed()
    {
        QFETCH(QString, mode);
        QFETCH(HelperUnavailable, why);
        Helper helper;
        // helperNamed() would create the link, and then the helper would no longer be missing.
        const QString path =
            mode == QLatin1String("missing") ? m_directory.filePath(mode) : helperNamed(mode);
        // This entry point also reports why it failed, which the resolver alone can't tell.
        HelperStart started = startHelperArpResolver(
            path.toStdString(), std::make_unique<CountingFallback>(helper.fallbackCalls),
            TestTimings);
        QVERIFY(!started.resolver);
        QCOMPARE(started.why, why);
        // trellion-scan's sweep of a whole range judges the helper the same way.
        const HelperRangeStart range = HelperRangeSweep::start(path.toStdString(), 1000ms);
        QVERIFY(!range.sweep);
        QCOMPARE(range.why, why);
    }

    void goodHelperAnswersEveryQuestion()
    {
        Helper helper;
        start(helper, QStringLiteral("good"));
        QVERIFY(helper.resolver);
        QCOMPARE(helper.resolver->path(), ArpPath::Helper);
        // The same address twice at once: each caller gets its own reply.
        const std::vector<uint32_t> targets{0xC6336401, 0xC633640A, 0xC633640A, 0xC63364FE};
        // All four questions are open together, so replies must be matched to their callers by
        // address.
        const std::vector<ArpAnswer> answers = resolveTogether(*helper.resolver, targets);
        for (std::size_t i = 0; i < targets.size(); ++i) {
            QVERIFY(answers[i].ok);
            QCOMPARE(answers[i].length, 6);
            // The expected MAC is worked out from the address, so a reply handed to the wrong
            // caller shows up.
            QVERIFY(answers[i].mac == fakeHelperMacFor(targets[i]));
        }
        QCOMPARE(helper.fallbackCalls.load(), 0);
    }

    // A helper that reports no answer has done its job. If the fallback were asked as well, it
    // would answer ok with length 6 and raise the count.
    void noAnswerFromTheHelperIsFinal()
    {
        Helper helper;
        start(helper, QStringLiteral("nobody"));
        QVERIFY(helper.resolver);
        const std::vector<ArpAnswer> answers = resolveTogether(*helper.resolver, {1, 2, 3});
        for (const ArpAnswer& answer : answers) {
            QVERIFY(!answer.ok);
            QCOMPARE(answer.length, 0);
        }
        QCOMPARE(helper.fallbackCalls.load(), 0);
    }

    // After the hello, a helper goes wrong; every question still gets the fallback's answer.
    void misbehavingHelperCostsNoAnswer_data()
    {
        QTest::addColumn<QString>("mode");
        for (const char* mode : {"crash", "garble", "stranger", "oversize", "mute", "refusing"}) {
            QTest::newRow(mode) << QString::fromLatin1(mode);
        }
    }
    void misbehavingHelperCostsNoAnswer()
    {
        QFETCH(QString, mode);
        Helper helper;
        // The start succeeds in these modes, since the fault comes only after a proper hello.
        start(helper, mode);
        QVERIFY(helper.resolver);
        std::vector<uint32_t> targets;
        for (uint32_t last = 1; last <= 8; ++last) {
            targets.push_back(0xC6336400u | last);
        }
        const std::vector<ArpAnswer> answers = resolveTogether(*helper.resolver, targets);
        for (const ArpAnswer& answer : answers) {
            QVERIFY(answer.ok);
            QVERIFY(answer.mac == FallbackMac);
        }
        // Eight questions, eight calls: none was lost, and none was passed to the fallback twice.
        QCOMPARE(helper.fallbackCalls.load(), 8);
        // A broken helper is not asked again.
        QVERIFY(resolveTogether(*helper.resolver, {0xC6336409u}).front().mac == FallbackMac);
    }

    void oneHelperTakesOneSweep()
    {
        Helper helper;
        start(helper, QStringLiteral("good"));
        QVERIFY(helper.resolver);
        std::vector<uint32_t> targets;
        // Four more questions than one helper takes.
        for (uint32_t i = 0; i < kHelperRequestLimit + 4; ++i) {
            targets.push_back(0xC6336400u + i);
        }
        const std::vector<ArpAnswer> answers = resolveTogether(*helper.resolver, targets);
        // Thread timing decides which questions reach the helper first, so the test counts answers
        // by origin and expects nothing of particular addresses.
        int byHelper = 0;
        for (std::size_t i = 0; i < targets.size(); ++i) {
            // Questions over the limit are still answered, by the fallback.
            QVERIFY(answers[i].ok);
            byHelper += answers[i].mac == fakeHelperMacFor(targets[i]) ? 1 : 0;
        }
        QCOMPARE(byHelper, kHelperRequestLimit);
        QCOMPARE(helper.fallbackCalls.load(), 4);
    }

    // With the stop flag already set, the question fails without being passed on to the fallback.
    void stopBeforeTheQuestionAsksNobody()
    {
        Helper helper;
        start(helper, QStringLiteral("good"));
        QVERIFY(helper.resolver);
        const std::atomic<bool> stop{true};
        QVERIFY(!helper.resolver->resolve(0xC633640A, stop).ok);
        QCOMPARE(helper.fallbackCalls.load(), 0);
    }

    void helperIsLookedForBesideInstalledAndBuiltProgram()
    {
        const std::vector<std::string> candidates = arpHelperCandidates("/opt/trellion/bin");
        // Checked before indexing, as QCOMPARE leaves the test when it fails.
        QCOMPARE(candidates.size(), std::size_t{3});
        // The order is part of the expectation, and the ".." parts stay in the paths as they are.
        QCOMPARE(candidates[0], std::string("/opt/trellion/bin/trellion-arp-helper"));
        QCOMPARE(candidates[1],
                 std::string("/opt/trellion/bin/../libexec/trellion/trellion-arp-helper"));
        QCOMPARE(candidates[2], std::string("/opt/trellion/bin/../arp/helper/trellion-arp-helper"));
    }
};

QTEST_GUILESS_MAIN(TestArpHelperClient)
#include "test_arp_helper_client.moc"
