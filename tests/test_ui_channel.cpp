#include "results/ui_channel.h"

#include <QCoreApplication>
#include <QTest>
#include <atomic>
#include <numeric>
#include <thread>
#include <vector>

using namespace trellion;
using namespace trellion::results;

class TestUiChannel final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void tasksRunOnTheOwningThreadWhileCallersWait()
    {
        UiChannel channel;
        const auto owner = std::this_thread::get_id();
        int counter = 0; // touched only on the owning thread
        std::atomic<int> wrongThread{0};
        std::atomic<int> finishedCallers{0};
        std::vector<std::thread> workers;
        for (int i = 0; i < 16; ++i) {
            workers.emplace_back([&] {
                for (int k = 0; k < 20; ++k) {
                    const int before = finishedCallers.load();
                    const bool ran = channel.call([&] {
                        if (std::this_thread::get_id() != owner) {
                            ++wrongThread;
                        }
                        ++counter;
                    });
                    QVERIFY(ran);
                    QVERIFY(finishedCallers.load() >= before);
                }
                ++finishedCallers;
            });
        }
        QTRY_COMPARE_WITH_TIMEOUT(finishedCallers.load(), 16, 20000);
        for (auto& worker : workers) {
            worker.join();
        }
        QCOMPARE(counter, 16 * 20);
        QCOMPARE(wrongThread.load(), 0);
    }

    void closingReleasesWaitersAndRunsNothing()
    {
        auto channel = std::make_unique<UiChannel>();
        std::atomic<int> ran{0};
        std::atomic<int> refused{0};
        std::vector<std::thread> workers;
        for (int i = 0; i < 8; ++i) {
            workers.emplace_back([&] {
                // The owning thread never pumps events before the close, so these wait.
                if (channel->call([&] { ++ran; })) {
                    ++ran;
                } else {
                    ++refused;
                }
            });
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        channel->close();
        for (auto& worker : workers) {
            worker.join();
        }
        QCoreApplication::processEvents();
        QCOMPARE(ran.load(), 0);
        QCOMPARE(refused.load(), 8);
        // After the close nothing runs, and the caller is not kept waiting.
        QVERIFY(!channel->call([&] { ++ran; }));
        const int settled = ran.load();
        channel.reset(); // queued tasks of a destroyed channel are dropped
        QCoreApplication::processEvents();
        QCOMPARE(ran.load(), settled);
    }

    // A worker that posts does not wait; its tasks run in the order handed over, before a
    // later call of the same worker, and a closed channel drops the rest.
    void postedTasksRunInOrderWithoutWaiting()
    {
        UiChannel channel;
        std::vector<int> seen; // UI thread only
        std::atomic<bool> posted{false};
        std::atomic<bool> called{false};
        std::thread worker([&] {
            for (int i = 0; i < 50; ++i) {
                channel.post([&seen, i] { seen.push_back(i); });
            }
            posted = true;
            channel.call([&] { seen.push_back(-1); });
            called = true;
        });
        // The UI thread runs nothing until every post has returned.
        while (!posted.load()) {
            std::this_thread::yield();
        }
        QVERIFY(seen.empty());
        QTRY_VERIFY(called.load());
        worker.join();
        std::vector<int> expected(50);
        std::iota(expected.begin(), expected.end(), 0);
        expected.push_back(-1);
        QCOMPARE(seen, expected);
        QCOMPARE(channel.tasksRun(), std::uint64_t(51));

        channel.close();
        std::thread late([&] { channel.post([&seen] { seen.push_back(99); }); });
        late.join();
        QCoreApplication::processEvents();
        QCOMPARE(int(seen.size()), 51);
    }

    void callOnTheOwningThreadRunsAtOnce()
    {
        UiChannel channel;
        bool ran = false;
        QVERIFY(channel.call([&] { ran = true; }));
        QVERIFY(ran);
    }
};

QTEST_GUILESS_MAIN(TestUiChannel)
#include "test_ui_channel.moc"
