// The wide sweep's plan (which address to ask when, repeats only for the silent) with made-up
// times, and its sender and reader threads against a small simulated network.
#include "arp/kernel/wide_sweep_kernel.h"
#include "arp/shared/sweep_schedule.h"
#include "arp/shared/wide_sweep.h"

#include <QTest>
#include <algorithm>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <thread>

using namespace std::chrono_literals;
using namespace trellion::arp;
using Clock = SweepSchedule::Clock;

namespace {

constexpr uint32_t First = 0xC6120001; // 198.18.0.1

// How a simulated address answers.
enum class Host
{
    Silent,
    Prompt,     // 1 ms after each request
    Late,       // 300 ms after each request
    SecondOnly, // only to a request within 3 s of an earlier one
    Slow,       // 700 ms after each request: within 800 ms of the first request
    VeryLate,   // 2.5 s after each request: after the last wait
};

struct Simulation
{
    long requests = 0;
    std::map<uint32_t, int> asks; // requests per address
    std::set<uint32_t> found;
    Clock::duration took{};
    Clock::time_point lastRequest{};
    Clock::duration shortestRepeat = Clock::duration::max();
    int mostOutstanding = 0;
    int mostInOneSecond = 0;
    int mostInTenthOfSecond = 0;
    bool aheadOfRate = false; // a request before start + its number / rate
};

// Runs a schedule over count addresses with a clock that moves 1 ms a step. A sender that
// stalls sleeps for the first `stalled` of every 70 ms (a busy machine; a second is no multiple
// of it), or of every 700 ms when that is longer, and asks for no request meanwhile; answers
// still arrive.
Simulation simulate(int count, const SweepPlanSettings& settings,
                    const std::function<Host(uint32_t)>& hostAt, int stopAfterRequests = -1,
                    std::chrono::milliseconds stalled = 0ms)
{
    const Clock::time_point start{};
    SweepSchedule schedule(First, First + uint32_t(count) - 1, settings, start);
    Simulation result;
    std::multimap<Clock::time_point, uint32_t> answers;
    std::map<uint32_t, Clock::time_point> lastAsked;
    std::deque<Clock::time_point> sentTimes;
    Clock::time_point now = start;
    while (!schedule.finished(now)) {
        while (!answers.empty() && answers.begin()->first <= now) {
            if (schedule.answer(answers.begin()->second, now)) {
                result.found.insert(answers.begin()->second);
            }
            answers.erase(answers.begin());
        }
        const bool awake = (now - start) % (stalled >= 70ms ? 700ms : 70ms) >= stalled;
        while (const std::optional<uint32_t> target =
                   awake ? schedule.nextRequest(now) : std::nullopt) {
            ++result.requests;
            result.lastRequest = now;
            result.aheadOfRate |= now < start + std::chrono::duration_cast<Clock::duration>(1s) *
                                                    (result.requests - 1) / settings.rate;
            ++result.asks[*target];
            if (const auto last = lastAsked.find(*target); last != lastAsked.end()) {
                result.shortestRepeat = std::min(result.shortestRepeat, now - last->second);
            }
            sentTimes.push_back(now);
            while (sentTimes.front() <= now - 1s) {
                sentTimes.pop_front();
            }
            result.mostInOneSecond = std::max(result.mostInOneSecond, int(sentTimes.size()));
            result.mostInTenthOfSecond =
                std::max(result.mostInTenthOfSecond,
                         int(sentTimes.end() -
                             std::upper_bound(sentTimes.begin(), sentTimes.end(), now - 100ms)));
            switch (hostAt(*target)) {
            case Host::Silent:
                break;
            case Host::Prompt:
                answers.emplace(now + 1ms, *target);
                break;
            case Host::Late:
                answers.emplace(now + 300ms, *target);
                break;
            case Host::SecondOnly:
                if (lastAsked.count(*target) != 0 && now - lastAsked[*target] <= 3s) {
                    answers.emplace(now + 1ms, *target);
                }
                break;
            case Host::Slow:
                answers.emplace(now + 700ms, *target);
                break;
            case Host::VeryLate:
                answers.emplace(now + 2500ms, *target);
                break;
            }
            lastAsked[*target] = now;
            if (result.requests == stopAfterRequests) {
                schedule.stop(now);
            }
        }
        if ((now - start) % 100ms == 0ms) {
            result.mostOutstanding = std::max(result.mostOutstanding, schedule.outstanding(now));
        }
        now += 1ms;
        if (now - start > 1h) {
            break; // a schedule that never ends fails below
        }
    }
    result.took = now - start;
    return result;
}

} // namespace

class TestWideSweep final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Who is asked how often, and who is found, for each kind of host.
    void askingAndFinding_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("asks");
        QTest::addColumn<bool>("found");
        QTest::newRow("silent: asked twice") << int(Host::Silent) << 2 << false;
        QTest::newRow("prompt: asked once") << int(Host::Prompt) << 1 << true;
        QTest::newRow("300 ms late: asked twice") << int(Host::Late) << 2 << true;
        QTest::newRow("only a repeat answered") << int(Host::SecondOnly) << 2 << true;
        QTest::newRow("700 ms late, within the wait") << int(Host::Slow) << 2 << true;
        QTest::newRow("answer after the last wait") << int(Host::VeryLate) << 2 << false;
    }
    void askingAndFinding()
    {
        QFETCH(int, kind);
        QFETCH(int, asks);
        QFETCH(bool, found);
        // Every third address is of the kind under test, the rest answer promptly.
        const auto hostAt = [&](uint32_t a) {
            return (a - First) % 3 == 0 ? Host(kind) : Host::Prompt;
        };
        const Simulation run = simulate(600, SweepPlanSettings{}, hostAt);
        for (uint32_t a = First; a < First + 600; ++a) {
            const bool ofKind = (a - First) % 3 == 0;
            QCOMPARE(run.asks.at(a), ofKind ? asks : 1);
            QCOMPARE(run.found.count(a) == 1, ofKind ? found : true);
        }
    }

    // The rate holds in every second, repeats keep their distance, the table of outstanding
    // addresses stays as small as the rate makes it, and the sweep ends one end wait after its
    // last request, also when its sender stalls now and then.
    void rateAndBounds_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("stalled");
        QTest::newRow("a /22 at the default rate") << 1022 << 250 << 0;
        QTest::newRow("a /20 at the highest rate") << 4094 << 2000 << 0;
        QTest::newRow("few addresses, slow") << 5 << 10 << 0;
        QTest::newRow("a /22, the sender stalled 15 ms in 70") << 1022 << 250 << 15;
        QTest::newRow("a /20 at the highest rate, stalled 15 ms in 70") << 4094 << 2000 << 15;
        QTest::newRow("a /22, the sender asleep 30 ms in 70") << 1022 << 250 << 30;
        QTest::newRow("a /22, the sender asleep 200 ms in 700") << 1022 << 250 << 200;
    }
    void rateAndBounds()
    {
        QFETCH(int, count);
        QFETCH(int, rate);
        QFETCH(int, stalled);
        SweepPlanSettings settings;
        settings.rate = rate;
        // Silent but for every 16th address.
        const Simulation run = simulate(
            count, settings, [](uint32_t a) { return a % 16 == 0 ? Host::Prompt : Host::Silent; },
            -1, std::chrono::milliseconds(stalled));
        // Never ahead of the rate; a sender that catches up does so on at most 250 ms of its
        // schedule and at twice the rate: any second holds at most a quarter more, any tenth
        // of a second at most twice its share (and the few of the last 2 ms).
        QVERIFY(!run.aheadOfRate);
        QVERIFY2(run.mostInOneSecond <= rate + rate / 4 + 1,
                 qPrintable(QString::number(run.mostInOneSecond)));
        QVERIFY2(run.mostInTenthOfSecond <= rate / 5 + rate / 250 + 2,
                 qPrintable(QString::number(run.mostInTenthOfSecond)));
        QVERIFY(run.shortestRepeat >= settings.repeatAfter);
        const int answering = int(std::count_if(run.asks.begin(), run.asks.end(),
                                                [](const auto& a) { return a.first % 16 == 0; }));
        QCOMPARE(run.requests, long(answering + (count - answering) * settings.asks));
        // Asked, not yet answered and still waited for: no more than the rate sends while an
        // address waits (its repeats and the last wait), whatever the range.
        const double waiting =
            ((settings.asks - 1) * settings.repeatAfter + settings.lastWait) / 1.0s;
        QVERIFY2(run.mostOutstanding <= int(rate * waiting) + 2,
                 qPrintable(QString::number(run.mostOutstanding)));
        // Sending at the rate (a stalled sender catches up, but for a stall at the very end),
        // then the end wait: the prompt answers make it the shortest, or the whole last wait
        // when none came.
        const auto endWait = answering > 0 ? WideSweepLeastEndWait : settings.lastWait;
        const auto sending =
            std::chrono::duration_cast<Clock::duration>(1s) * (run.requests - 1) / rate;
        QVERIFY(run.took >= sending + endWait - 2ms);
        QVERIFY2(
            run.took <= sending + endWait + settings.repeatAfter +
                            std::chrono::milliseconds(stalled) + 50ms,
            qPrintable(
                QString("%1 ms, %2 ms sending")
                    .arg(run.took / 1ms)
                    .arg(std::chrono::duration_cast<std::chrono::milliseconds>(sending).count())));
    }

    // Answers from outside the range, unasked, repeated, or after the last wait do not count.
    void answersThatDoNotCount()
    {
        SweepPlanSettings settings;
        settings.asks = 1;
        const Clock::time_point start{};
        SweepSchedule schedule(First, First + 9, settings, start);
        QCOMPARE(schedule.nextRequest(start), std::optional<uint32_t>(First));
        QVERIFY(!schedule.answer(First + 1, start)); // not asked yet
        QVERIFY(!schedule.answer(First - 1, start)); // outside
        QVERIFY(!schedule.answer(First + 10, start));
        QVERIFY(schedule.answer(First, start + 10ms));
        QVERIFY(!schedule.answer(First, start + 20ms)); // the second answer
        const Clock::time_point later = start + 10ms;
        QCOMPARE(schedule.nextRequest(later), std::optional<uint32_t>(First + 1));
        QVERIFY(!schedule.answer(First + 1, later + settings.lastWait + 1ms));
        QCOMPARE(schedule.answered(), 1);
        // One of our own addresses is not asked.
        schedule.settleWithoutAsking(First + 2);
        QCOMPARE(schedule.nextRequest(start + 20ms), std::optional<uint32_t>(First + 3));
        QCOMPARE(schedule.answered(), 2);
    }

    // The sweep ends twice the slowest answer seen after its last request (counted from the
    // request before the answer), within its bounds; an answer too late to count still times
    // it. A host asked last, answering 300 ms late after prompt ones, is still found.
    void endWaitFollowsTheAnswers_data()
    {
        QTest::addColumn<int>("kind"); // of the first address, and of the last when lastToo
        QTest::addColumn<bool>("lastToo");
        QTest::addColumn<int>("endWait");
        const int least = int(WideSweepLeastEndWait.count());
        const int most = int(SweepPlanSettings{}.lastWait.count());
        QTest::newRow("nobody answers: the whole wait") << int(Host::Silent) << false << most;
        QTest::newRow("prompt answers: the shortest") << int(Host::Prompt) << false << least;
        // Asked at 0 and 200 ms, it answers 100 ms after the repeat.
        QTest::newRow("300 ms late: twice 100 ms") << int(Host::Late) << false << 200;
        QTest::newRow("300 ms late, asked last") << int(Host::Late) << true << 200;
        QTest::newRow("700 ms late: the whole wait") << int(Host::Slow) << false << most;
        QTest::newRow("too late to count: the whole wait") << int(Host::VeryLate) << false << most;
    }
    void endWaitFollowsTheAnswers()
    {
        QFETCH(int, kind);
        QFETCH(bool, lastToo);
        QFETCH(int, endWait);
        constexpr int Count = 400;
        // Every 10th address answers at once but the first (and the last).
        const auto hostAt = [&](uint32_t a) {
            const uint32_t offset = a - First;
            if (offset == 0 || (lastToo && offset == Count - 1)) {
                return Host(kind);
            }
            return kind != int(Host::Silent) && offset % 10 == 5 ? Host::Prompt : Host::Silent;
        };
        const Simulation run = simulate(Count, SweepPlanSettings{}, hostAt);
        QCOMPARE(int((run.took - (run.lastRequest - Clock::time_point{})) / 1ms), endWait + 1);
        if (lastToo) {
            QVERIFY(run.found.count(First + Count - 1) == 1);
        }
    }

    // Stopping sends nothing more; the sweep ends one wait after the last request.
    void stopping()
    {
        const Simulation run = simulate(
            500, SweepPlanSettings{}, [](uint32_t) { return Host::Silent; }, 100);
        QCOMPARE(run.requests, 100L);
        QVERIFY(run.took <= 100 * 4ms + SweepPlanSettings{}.lastWait + 10ms);
    }

    // The estimate starts at what the whole sweep takes when nobody answers, comes close to
    // the real time left once a tenth of the addresses have been asked, and ends at zero.
    void timeLeft()
    {
        SweepPlanSettings settings;
        settings.rate = 100;
        const Clock::time_point start{};
        SweepSchedule schedule(First, First + 199, settings, start);
        QCOMPARE(schedule.timeLeft(start), 4000ms + settings.lastWait);
        Clock::time_point now = start;
        std::vector<std::pair<Clock::time_point, std::chrono::milliseconds>> estimates;
        while (!schedule.finished(now)) {
            while (const auto target = schedule.nextRequest(now)) {
                if (*target % 2 == 0) {
                    schedule.answer(*target, now); // half answer: fewer repeats than feared
                }
            }
            if (schedule.asked() >= 20) {
                estimates.emplace_back(now, schedule.timeLeft(now));
            }
            now += 10ms;
        }
        QCOMPARE(schedule.timeLeft(now), 0ms);
        // 200 first requests and a repeat for the 100 silent ones, at 100 a second, then the
        // shortest end wait (the answers came at once).
        QVERIFY(now - start >= 2990ms + WideSweepLeastEndWait);
        for (const auto& [when, left] : estimates) {
            const auto real = std::chrono::duration_cast<std::chrono::milliseconds>(now - when);
            QVERIFY2(std::chrono::abs(left - real) <= 500ms,
                     qPrintable(QString("%1 ms left estimated, %2 ms real")
                                    .arg(left.count())
                                    .arg(real.count())));
        }
    }

    // The sender and a reader on another thread, against a simulated network that answers
    // from its own thread: every host found once, with its first MAC, and repeats only for
    // the silent.
    void senderAndReader()
    {
        constexpr int Count = 600;
        SweepPlanSettings settings;
        settings.rate = 2000;
        settings.repeatAfter = 100ms;
        settings.lastWait = 300ms;
        WideSweep sweep(First, First + Count - 1, settings);

        std::mutex mutex;
        std::condition_variable wake;
        std::deque<uint32_t> wire;
        bool done = false;
        std::map<uint32_t, int> asked;
        std::thread network([&] {
            std::unique_lock lock(mutex);
            for (;;) {
                wake.wait(lock, [&] { return done || !wire.empty(); });
                if (wire.empty()) {
                    return;
                }
                const uint32_t target = wire.front();
                wire.pop_front();
                const int asks = ++asked[target];
                lock.unlock();
                const uint32_t offset = target - First;
                // Every 7th answers, every 5th of those only when asked again; one answers
                // with two MACs.
                if (offset % 7 == 0 && (offset % 5 != 0 || asks >= 2)) {
                    MacAddress mac{0x02, 0x00, 0xc6, 0x12, uint8_t(offset >> 8), uint8_t(offset)};
                    sweep.takeAnswer(target, mac);
                    mac[0] = 0x06;
                    sweep.takeAnswer(target, mac);
                }
                lock.lock();
            }
        });
        std::atomic<bool> stop{false};
        std::atomic<int> progressCalls{0};
        const WideSweepResult result = sweep.run(
            [&](uint32_t target) {
                const std::lock_guard lock(mutex);
                wire.push_back(target);
                wake.notify_one();
            },
            stop, [&](const WideSweepProgress&) { ++progressCalls; });
        {
            const std::lock_guard lock(mutex);
            done = true;
        }
        wake.notify_one();
        network.join();

        std::vector<uint32_t> expected;
        long expectedRequests = 0;
        for (uint32_t offset = 0; offset < Count; ++offset) {
            const bool answers = offset % 7 == 0;
            if (answers) {
                expected.push_back(First + offset);
            }
            expectedRequests += !answers ? settings.asks : offset % 5 == 0 ? 2 : 1;
        }
        QCOMPARE(int(result.hosts.size()), int(expected.size()));
        for (std::size_t i = 0; i < expected.size(); ++i) {
            QCOMPARE(result.hosts[i].address, expected[i]);
            QCOMPARE(result.hosts[i].mac[0], uint8_t(0x02));
        }
        // A repeat may cross a late answer on a busy machine, never more.
        QVERIFY(result.requests >= expectedRequests);
        QVERIFY2(result.requests <= expectedRequests + long(expected.size()),
                 qPrintable(QString::number(result.requests)));
        QVERIFY(progressCalls >= 1);
    }

    // The kernel path's bound: entries the sweep holds in the machine's neighbour table. The
    // sender asks nothing new while the table holds that many of its own; each is gone a while
    // after it was asked (the kernel's collector, on another thread), and every address is
    // still asked once.
    void roomBoundsWhatIsHeld()
    {
        constexpr int Count = 300;
        constexpr int Bound = 20;
        SweepPlanSettings settings;
        settings.rate = 2000;
        settings.asks = 1;
        settings.lastWait = 50ms;
        WideSweep sweep(First, First + Count - 1, settings);
        std::mutex mutex;
        std::deque<std::pair<uint32_t, Clock::time_point>> held;
        std::set<uint32_t> asked;
        int mostHeld = 0;
        std::atomic<bool> done{false};
        std::thread collector([&] {
            while (!done.load()) {
                {
                    const std::lock_guard lock(mutex);
                    while (!held.empty() && held.front().second + 20ms <= Clock::now()) {
                        held.pop_front();
                    }
                }
                std::this_thread::sleep_for(2ms);
            }
        });
        const std::atomic<bool> stop{false};
        const WideSweepResult result = sweep.run(
            [&](uint32_t target) {
                const std::lock_guard lock(mutex);
                held.emplace_back(target, Clock::now());
                mostHeld = std::max(mostHeld, int(held.size()));
                asked.insert(target);
                if ((target - First) % 50 == 0) {
                    sweep.takeAnswer(target, MacAddress{0x02, 0, 0, 0, 0, uint8_t(target)});
                }
            },
            stop, {},
            [&] {
                const std::lock_guard lock(mutex);
                return int(held.size()) < Bound;
            });
        done = true;
        collector.join();
        QVERIFY2(mostHeld <= Bound, qPrintable(QString::number(mostHeld)));
        QCOMPARE(int(asked.size()), Count);
        QCOMPARE(result.requests, long(Count));
        QCOMPARE(int(result.hosts.size()), Count / 50);
    }

    void kernelEntryBound_data()
    {
        QTest::addColumn<int>("thresh1");
        QTest::addColumn<int>("thresh2");
        QTest::addColumn<int>("thresh3");
        QTest::addColumn<int>("bound");
        // The kernel's defaults: a few more than thresh1, so that its collector runs.
        QTest::newRow("defaults") << 128 << 512 << 1024 << 136;
        QTest::newRow("a large table") << 1024 << 8192 << 16384 << 2048;
        QTest::newRow("thresh3 below thresh2") << 128 << 4096 << 1024 << 256;
        QTest::newRow("thresh1 near thresh2") << 500 << 512 << 1024 << 256;
        QTest::newRow("a tiny table") << 4 << 16 << 32 << 8;
        QTest::newRow("nothing to go by") << 0 << 0 << 0 << 8;
    }
    void kernelEntryBound()
    {
        QFETCH(int, thresh1);
        QFETCH(int, thresh2);
        QFETCH(int, thresh3);
        QFETCH(int, bound);
        QCOMPARE(kernelSweepEntryBound({thresh1, thresh2, thresh3}), bound);
    }
};

QTEST_GUILESS_MAIN(TestWideSweep)
#include "test_wide_sweep.moc"
