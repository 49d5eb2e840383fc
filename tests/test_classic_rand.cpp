/*
 * Checks a classic random generator in two forms: classicRand, whose state the whole process
 * shares, and ClassicRandSequence, which carries its own state and takes an optional seed. The
 * object serves as the reference for the shared form, since both begin at seed 1. Its own first
 * values and its range are checked separately.
 */
#include "shade/classic_rand.h"

#include <QTest>
#include <algorithm>
#include <thread>
#include <vector>

using namespace trellion::shade;

class TestClassicRand final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void processGeneratorGivesTheClassicSequenceAcrossThreads()
    {
        // Nothing else in this process draws: the threads share the sequence from seed 1,
        // each value exactly once.
        constexpr int Threads = 4;
        constexpr int Draws = 20000;
        std::vector<std::vector<int>> drawn(Threads);
        std::vector<std::thread> workers;
        for (int t = 0; t < Threads; ++t) {
            workers.emplace_back([&drawn, t] {
                for (int i = 0; i < Draws; ++i) {
                    // Another test drawing from classicRand before this one would shift the shared
                    // sequence and break the comparison. Each thread fills its own vector.
                    drawn[std::size_t(t)].push_back(classicRand());
                }
            });
        }
        for (std::thread& worker : workers) {
            worker.join();
        }
        std::vector<int> all;
        for (const auto& values : drawn) {
            all.insert(all.end(), values.begin(), values.end());
        }
        ClassicRandSequence sequence;
        std::vector<int> expected;
        for (int i = 0; i < Threads * Draws; ++i) {
            expected.push_back(sequence.next());
        }
        // How the threads interleave is not fixed, so only the collected values are compared; a
        // lost or repeated draw among the 80000 still shows.
        std::sort(all.begin(), all.end());
        std::sort(expected.begin(), expected.end());
        QVERIFY(all == expected);
    }

    void sequenceFromSeedOne()
    {
        ClassicRandSequence sequence;
        std::vector<int> first;
        for (int i = 0; i < 10; ++i) {
            first.push_back(sequence.next());
        }
        QCOMPARE(first, (std::vector<int>{41, 18467, 6334, 26500, 19169, 15724, 11478, 29358, 26962,
                                          24464}));
    }

    void valuesCoverTheWholeRange()
    {
        ClassicRandSequence sequence(7);
        // Both start at the opposite end, so only values really drawn can bring them to the
        // limits.
        int lowest = ClassicRandMax;
        int highest = 0;
        for (int i = 0; i < 1 << 20; ++i) {
            const int value = sequence.next();
            lowest = std::min(lowest, value);
            highest = std::max(highest, value);
        }
        QCOMPARE(lowest, 0);
        QCOMPARE(highest, ClassicRandMax);
    }
};

QTEST_GUILESS_MAIN(TestClassicRand)
#include "test_classic_rand.moc"
