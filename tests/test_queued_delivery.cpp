/*
 * Checks that tasks posted from worker threads run on the receiver's thread, and that none runs
 * once the delivery is closed. Workers post through a sender taken from the delivery, which may
 * outlive it; the result of post() tells whether the task was accepted. Accepted tasks wait in the
 * receiver's event queue until the test calls processEvents(), so each test decides when they may
 * run and can close or destroy things before that.
 */
#include "update/queued_delivery.h"

#include <QCoreApplication>
#include <QTest>

#include <atomic>
#include <thread>
#include <vector>

using namespace trellion;

class TestQueuedDelivery final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void tasksRunOnTheReceiversThreadWithoutBlockingTheWorker()
    {
        QObject receiver;
        QueuedDelivery delivery(&receiver);
        const auto owner = std::this_thread::get_id();
        int ran = 0; // touched on the owner's thread only
        std::atomic<int> posted{0};
        std::atomic<int> wrongThread{0};
        // The owner does not process events while the worker posts: the worker must not wait.
        std::thread worker([&, sender = delivery.sender()] {
            for (int i = 0; i < 50; ++i) {
                if (sender.post([&] {
                        if (std::this_thread::get_id() != owner) {
                            ++wrongThread;
                        }
                        ++ran;
                    })) {
                    ++posted;
                }
            }
        });
        // The join would hang if post() waited for its task, because this thread processes no
        // events until afterwards.
        worker.join();
        QCOMPARE(posted.load(), 50);
        QCOMPARE(ran, 0);
        QCoreApplication::processEvents();
        QCOMPARE(ran, 50);
        QCOMPARE(wrongThread.load(), 0);
    }

    void nothingRunsOnceClosed_data()
    {
        QTest::addColumn<bool>("destroyReceiver");
        QTest::newRow("closed") << false;
        QTest::newRow("closed, then the receiver destroyed") << true;
    }
    void nothingRunsOnceClosed()
    {
        QFETCH(bool, destroyReceiver);
        auto receiver = std::make_unique<QObject>();
        // Held in an optional so that reset() destroys it at a chosen point while sender, a
        // separate object, lives on.
        std::optional<QueuedDelivery> delivery(std::in_place, receiver.get());
        const DeliverySender sender = delivery->sender();
        int ran = 0;
        QVERIFY(sender.post([&] { ++ran; })); // queued before the close
        delivery.reset();                     // the owner goes away: closed
        if (destroyReceiver) {
            receiver.reset();
        }
        QVERIFY(!sender.post([&] { ++ran; }));
        // Gives the task queued before the close its chance to run; without this call the zero
        // below would prove nothing.
        QCoreApplication::processEvents();
        QCOMPARE(ran, 0);
    }

    void closingRacesPostingWorkers()
    {
        auto receiver = std::make_unique<QObject>();
        QueuedDelivery delivery(receiver.get());
        std::atomic<int> ranAfterClose{0};
        std::atomic<bool> closed{false};
        std::atomic<bool> stop{false};
        std::vector<std::thread> workers;
        for (int i = 0; i < 4; ++i) {
            workers.emplace_back([&, sender = delivery.sender()] {
                while (!stop) {
                    sender.post([&] {
                        if (closed) {
                            ++ranAfterClose;
                        }
                    });
                    std::this_thread::yield();
                }
            });
        }
        for (int round = 0; round < 20; ++round) {
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        delivery.close();
        // Tasks run only inside processEvents() on this thread, so with the flag set before the
        // next such call, a late task is counted.
        closed = true;
        receiver.reset(); // queued tasks die with their receiver
        QCoreApplication::processEvents();
        // Set only now, so that the workers keep posting through the close and the receiver's
        // destruction; the last processEvents() comes after the join, when no more posts can
        // arrive.
        stop = true;
        for (auto& worker : workers) {
            worker.join();
        }
        QCoreApplication::processEvents();
        QCOMPARE(ranAfterClose.load(), 0);
        QVERIFY(delivery.isClosed());
    }

    void aDefaultDeliveryIsClosed()
    {
        QueuedDelivery delivery;
        QVERIFY(delivery.isClosed());
        QVERIFY(!delivery.sender().post([] {}));
        QVERIFY(!DeliverySender().post([] {}));
    }
};

QTEST_GUILESS_MAIN(TestQueuedDelivery)
#include "test_queued_delivery.moc"
