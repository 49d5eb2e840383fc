#include "scan/ui_channel.h"

#include <QCoreApplication>
#include <QTest>
#include <atomic>
#include <thread>
#include <vector>

using namespace trellion;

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
