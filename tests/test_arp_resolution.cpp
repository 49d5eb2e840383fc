/*
 * Exercises the parts that resolve an IPv4 address to a MAC address through the kernel's neighbour
 * table. The rules turn a neighbour state into a first step and a verdict, the pacer hands out
 * send times, the room counter limits new table entries, and the wait list passes outcomes to
 * waiting callers. The pacer's reserve and the room take the time as an argument, so their tests
 * check intervals without sleeping. The wait list needs a fixed order: a caller registers, settle
 * then finds it by its key, and waitUntil returns what was stored.
 */
#include "arp/kernel/arp_neighbour_rules.h"
#include "arp/kernel/arp_send_pacer.h"
#include "arp/kernel/neighbour_room.h"
#include "arp/shared/arp_wait_list.h"

#include <QTest>
#include <algorithm>
#include <atomic>
#include <linux/neighbour.h>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using namespace trellion::arp;
using Clock = std::chrono::steady_clock;

// QTest keeps data table cells by meta type; these declarations let the two enums serve as columns
// in addColumn and QFETCH.
Q_DECLARE_METATYPE(NeighbourStart)
Q_DECLARE_METATYPE(NeighbourVerdict)

class TestArpResolution final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void neighbourStates_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<NeighbourStart>("start");
        QTest::addColumn<NeighbourVerdict>("verdict");
        QTest::newRow("no entry") << int(NUD_NONE) << NeighbourStart::Resolve
                                  << NeighbourVerdict::Wait;
        QTest::newRow("incomplete")
            << int(NUD_INCOMPLETE) << NeighbourStart::Resolve << NeighbourVerdict::Wait;
        // The two functions part ways here. A failure already in the table at the start is no
        // answer, so resolving begins anew; the same state seen as a verdict ends the wait.
        QTest::newRow("failed") << int(NUD_FAILED) << NeighbourStart::Resolve
                                << NeighbourVerdict::Fail;
        QTest::newRow("reachable")
            << int(NUD_REACHABLE) << NeighbourStart::Answer << NeighbourVerdict::Answer;
        QTest::newRow("permanent")
            << int(NUD_PERMANENT) << NeighbourStart::Answer << NeighbourVerdict::Answer;
        QTest::newRow("noarp") << int(NUD_NOARP) << NeighbourStart::Answer
                               << NeighbourVerdict::Answer;
        // Stale, delay and probe entries hold an address that is not currently confirmed. It is
        // neither used at once nor resolved from nothing: the start asks for confirmation, and the
        // verdict stays Wait until the state changes.
        QTest::newRow("stale") << int(NUD_STALE) << NeighbourStart::Confirm
                               << NeighbourVerdict::Wait;
        QTest::newRow("delay") << int(NUD_DELAY) << NeighbourStart::Confirm
                               << NeighbourVerdict::Wait;
        QTest::newRow("probe") << int(NUD_PROBE) << NeighbourStart::Confirm
                               << NeighbourVerdict::Wait;
    }

    void neighbourStates()
    {
        QFETCH(int, state);
        QFETCH(NeighbourStart, start);
        QFETCH(NeighbourVerdict, verdict);
        QCOMPARE(startFromState(state), start);
        QCOMPARE(verdictFromState(state), verdict);
    }

    // Concurrent callers get their turns one spacing apart, in the order they ask; a caller
    // after a pause goes at once.
    void sendsAreSpacedInTheOrderAsked()
    {
        SendPacer pacer(1ms);
        const Clock::time_point t0 = Clock::now();
        QCOMPARE(pacer.reserve(t0), t0);
        QCOMPARE(pacer.reserve(t0), t0 + 1ms);
        // The turn follows the last one reserved, not the time of asking: t0 and t0 + 1 ms are
        // taken, so a caller at t0 + 0.5 ms gets t0 + 2 ms.
        QCOMPARE(pacer.reserve(t0 + 500us), t0 + 2ms);
        QCOMPARE(pacer.reserve(t0 + 10ms), t0 + 10ms);
        // The idle time before t0 + 10 ms earns no extra turns; spacing starts again from the turn
        // just given.
        QCOMPARE(pacer.reserve(t0 + 10ms), t0 + 11ms);
    }

    void callersWaitForTheirTurnUnlessStopped()
    {
        SendPacer pacer(20ms);
        const std::atomic<bool> go{false};
        // Already raised before its caller starts, so that caller must come back without a turn
        // whatever its place in the queue.
        const std::atomic<bool> stop{true};
        // Sized before the threads start, and each thread writes only its own element, so no lock
        // is needed; the joins come before the reads.
        std::vector<std::optional<Clock::time_point>> turns(4);
        std::vector<Clock::time_point> returned(4);
        std::vector<std::thread> callers;
        for (std::size_t i = 0; i < turns.size(); ++i) {
            callers.emplace_back([&, i] {
                turns[i] = pacer.waitForTurn(i == 3 ? stop : go);
                returned[i] = Clock::now();
            });
        }
        for (std::thread& caller : callers) {
            caller.join();
        }
        QVERIFY(!turns[3]);
        std::vector<Clock::time_point> given;
        for (std::size_t i = 0; i < 3; ++i) {
            QVERIFY(turns[i]);
            // The turn is a promise about time: waitForTurn must not return before the moment it
            // reports.
            QVERIFY(returned[i] >= *turns[i]);
            given.push_back(*turns[i]);
        }
        // Threads reach the pacer in no fixed order, so the turns are sorted first. The gaps are
        // only bounded from below, which leaves open whether the stopped caller used up a place.
        std::sort(given.begin(), given.end());
        QVERIFY(given[1] - given[0] >= 20ms && given[2] - given[1] >= 20ms);
    }

    // The table's room is counted once, used up place by place, and counted again only when it
    // is gone, at most once per interval: entries the kernel collected meanwhile make room.
    void neighbourRoomKeepsTheTableBelowItsBound()
    {
        int entries = 0;
        int counts = 0;
        // The counter reads entries by reference, so a later assignment shows up only at the next
        // count.
        NeighbourRoom room(100, [&]() -> std::optional<int> {
            ++counts;
            return entries;
        });
        const Clock::time_point t0 = Clock::now();
        entries = 97;
        QVERIFY(room.take(t0));
        QVERIFY(room.take(t0));
        QVERIFY(room.take(t0));
        QCOMPARE(counts, 1);
        // 97 + 3 = 100: full; the table is counted again, but not before the interval.
        entries = 100;
        QVERIFY(!room.take(t0));
        QCOMPARE(counts, 1);
        // The interval has passed, so the table is counted again, but 100 entries against a bound
        // of 100 leave no place. This count also starts a new interval.
        QVERIFY(!room.take(t0 + NeighbourRoom::RecountInterval));
        QCOMPARE(counts, 2);
        // The kernel collected two entries: two more places, then full again.
        entries = 98;
        // Two entries are gone by now, yet only 10 ms have passed since the last count, so the
        // room still goes by the old figure and refuses.
        QVERIFY(!room.take(t0 + NeighbourRoom::RecountInterval + 10ms));
        QVERIFY(room.take(t0 + 2 * NeighbourRoom::RecountInterval));
        QVERIFY(room.take(t0 + 2 * NeighbourRoom::RecountInterval));
        QVERIFY(!room.take(t0 + 2 * NeighbourRoom::RecountInterval));
        QCOMPARE(counts, 3);
        // Only granted places add up, across recounts: 3 from the first count and 2 from the last.
        QCOMPARE(room.taken(), 5);
    }

    void neighbourRoomOfATableThatCannotBeRead()
    {
        int counts = 0;
        NeighbourRoom room(1, [&]() -> std::optional<int> {
            ++counts;
            return std::nullopt;
        });
        const Clock::time_point t0 = Clock::now();
        for (int i = 0; i < 300; ++i) {
            // With no count to go by, the room does not block: 300 places are granted although the
            // bound is 1. The calls span 299 ms and share a single attempt to count.
            QVERIFY(room.take(t0 + i * 1ms));
        }
        QCOMPARE(counts, 1);
    }

    void neighbourTableBoundLeavesAMargin_data()
    {
        QTest::addColumn<int>("thresh2");
        QTest::addColumn<int>("thresh3");
        QTest::addColumn<int>("bound");
        // The rows fit the smaller threshold less 16, and never below zero: 512 - 16 = 496, 200 -
        // 16 = 184, and 8 - 16 gives 0.
        QTest::newRow("defaults") << 512 << 1024 << 496;
        QTest::newRow("thresh3 lower") << 512 << 200 << 184;
        QTest::newRow("tiny") << 8 << 1024 << 0;
    }

    void neighbourTableBoundLeavesAMargin()
    {
        QFETCH(int, thresh2);
        QFETCH(int, thresh3);
        QFETCH(int, bound);
        QCOMPARE(neighbourTableBound(thresh2, thresh3), bound);
    }

    void firstOutcomeWinsAndOnlyMatchingWaitersAreSettled()
    {
        ArpWaitList list;
        const ArpQuestion ours{{2, 0, 0, 0, 0, 1}, 0xC6336414, 0xC633640A};
        ArpWaitList::Registration onLan0(list, {0xC633640A, 2, ours});
        // Each of the other two keys differs from the first in one part, here the second number
        // and below the address, so a settle that ignored either part would release too many.
        ArpWaitList::Registration onLan1(list, {0xC633640A, 3, ours});
        ArpWaitList::Registration other(list, {0xC633640B, 2, ours});
        QCOMPARE(list.pendingCount(), 3);

        const MacAddress first{2, 0, 0, 0, 0, 0xa};
        const MacAddress second{2, 0, 0, 0, 0, 0xb};
        const auto refuse = [](const ArpWaitKey&) {
            return false;
        };
        // The address and number match, but the predicate has the last word: the waiter stays
        // pending and can still be settled by the next call.
        QCOMPARE(list.settle(0xC633640A, 2, {ArpOutcome::State::Answered, first}, refuse), 0);
        QCOMPARE(list.settle(0xC633640A, 2, {ArpOutcome::State::Answered, first}), 1);
        // settle returns how many waiters it released. The first one already has its outcome, so
        // neither another address nor a failure replaces it.
        QCOMPARE(list.settle(0xC633640A, 2, {ArpOutcome::State::Answered, second}), 0);
        QCOMPARE(list.settle(0xC633640A, 2, {ArpOutcome::State::Failed, {}}), 0);

        // A deadline of now makes waitUntil report the present state without blocking.
        const ArpOutcome answered = onLan0.waitUntil(Clock::now());
        QCOMPARE(answered.state, ArpOutcome::State::Answered);
        QVERIFY(answered.mac == first);
        QCOMPARE(onLan1.waitUntil(Clock::now()).state, ArpOutcome::State::Pending);
        QCOMPARE(other.waitUntil(Clock::now()).state, ArpOutcome::State::Pending);
        // onLan0 is still registered but no longer pending, hence 3 - 1 = 2.
        QCOMPARE(list.pendingCount(), 2);
    }

    void manyWaitersAreReleasedByOneReader()
    {
        ArpWaitList list;
        constexpr int Callers = 256;
        std::atomic<int> answered{0};
        std::atomic<int> ready{0};
        std::vector<std::thread> callers;
        for (int i = 0; i < Callers; ++i) {
            callers.emplace_back([&, i] {
                const auto target = static_cast<uint32_t>(0xC6336400 + i);
                ArpWaitList::Registration waiting(list, {target, 2, {}});
                // Raised only after registering. The reader starts once all are ready, so no
                // answer arrives before its waiter exists; one that comes before waitUntil is kept
                // for it.
                ++ready;
                const ArpOutcome outcome = waiting.waitUntil(Clock::now() + 20s);
                // The last MAC byte carries the caller's number. 256 callers use each byte value
                // once, so an answer handed to the wrong caller is noticed.
                if (outcome.state == ArpOutcome::State::Answered && outcome.mac[5] == (i & 0xff)) {
                    ++answered;
                }
            });
        }
        while (ready.load() < Callers) {
            std::this_thread::yield();
        }
        std::thread reader([&] {
            for (int i = 0; i < Callers; ++i) {
                const MacAddress mac{2, 0, 0, 0, 0, static_cast<uint8_t>(i)};
                list.settle(static_cast<uint32_t>(0xC6336400 + i), 2,
                            {ArpOutcome::State::Answered, mac});
            }
        });
        reader.join();
        for (auto& caller : callers) {
            caller.join();
        }
        QCOMPARE(answered.load(), Callers);
        QCOMPARE(list.pendingCount(), 0);
    }
};

QTEST_GUILESS_MAIN(TestArpResolution)
#include "test_arp_resolution.moc"
