/*
 * Runs a reader thread on the read end of a pipe and checks both ways it can end: stop() from the
 * test, and a handler that returns false. The handler gets the poll events, or 0 when only the
 * tick woke it. It runs on the reader's thread, so its results reach the test through atomics,
 * which the test waits on.
 */
#include "arp/shared/reader_thread.h"

#include <QTest>
#include <atomic>
#include <chrono>
#include <poll.h>
#include <unistd.h>

using namespace std::chrono_literals;
using namespace trellion::arp;

class TestReaderThread final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // What arrives is handed over; stop() ends a thread that waits for nothing, at once.
    void readsWhatArrivesAndStopsWhileWaiting()
    {
        int ends[2];
        QCOMPARE(::pipe(ends), 0);
        const FileDescriptor readEnd(ends[0]);
        const FileDescriptor writeEnd(ends[1]);
        std::atomic<int> bytes{0};
        ReaderThread reader;
        QVERIFY(reader.valid());
        reader.start(readEnd.get(), [&](short events) {
            char buffer[16];
            if ((events & POLLIN) != 0) {
                bytes += int(::read(readEnd.get(), buffer, sizeof buffer));
            }
            return true;
        });
        QCOMPARE(::write(writeEnd.get(), "abc", 3), 3);
        QTRY_COMPARE(bytes.load(), 3);
        const auto before = std::chrono::steady_clock::now();
        reader.stop();
        // The pipe is empty and its write end still open, so nothing but stop() could have ended
        // the wait.
        QVERIFY(std::chrono::steady_clock::now() - before < 5s);
        reader.stop(); // a second stop does nothing
    }

    // A handler that answers false ends the thread; the tick wakes it with no events.
    void handlerEndsItAndTheTickWakesIt()
    {
        int ends[2];
        QCOMPARE(::pipe(ends), 0);
        const FileDescriptor readEnd(ends[0]);
        const FileDescriptor writeEnd(ends[1]);
        std::atomic<int> ticks{0};
        std::atomic<bool> ended{false};
        ReaderThread reader;
        reader.start(
            readEnd.get(),
            [&](short events) {
                if (events == 0 && ++ticks == 3) {
                    ended = true;
                    return false;
                }
                return true;
            },
            [] { return 5ms; });
        QTRY_VERIFY(ended.load());
        // A fourth tick would mean the handler was called again after it returned false.
        QCOMPARE(ticks.load(), 3);
        // Stopping must also work on a thread its handler has already ended.
        reader.stop();
    }
};

QTEST_GUILESS_MAIN(TestReaderThread)
#include "test_reader_thread.moc"
