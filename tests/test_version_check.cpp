/*
 * Exercises the check for a newer program version, from the search in the product document up to
 * the worker thread that announces a find. Some tests hand canned replies straight to the checking
 * functions; others run the real download against a loopback server. That server answers from the
 * test thread's event loop, so a download has to run on another thread, or in another process,
 * while the test thread keeps serving events. initTestCase() clears the proxy variables and
 * prepares the downloads before the first transfer, which the later tests rely on.
 */
#include "product_constants.h"
#include "support/loopback_http_server.h"
#include "support/version_fetches.h"
#include "update/version_check.h"
#include "update/version_document.h"
#include "update/version_download.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTest>
#include <curl/curl.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>

using namespace trellion;
using namespace trellion::update;
using testing::fromLoopback;
using testing::httpReply;
using testing::LoopbackHttpServer;
using testing::serving;
using Pieces = std::vector<LoopbackHttpServer::Piece>;

// Lets the enum travel through QTest's data table: download_data() stores it in a column and
// QFETCH takes it out again.
Q_DECLARE_METATYPE(LoopbackHttpServer::Ending)

namespace {

// Name and version go in as they stand, without XML escaping, so a row controls the exact bytes
// that are searched.
QByteArray product(const QByteArray& name, const QByteArray& version)
{
    return "<product><name>" + name + "</name><version>" + version + "</version></product>";
}

QByteArray document(const QByteArray& products)
{
    return "<?xml version=\"1.0\"?>\n<product_versions>" + products + "</product_versions>\n";
}

// What a download left behind: the bytes it counted as received, and whether a NUL stood directly
// after them.
struct Fetched
{
    QByteArray kept;
    bool terminated = false;
};

// Downloads on a thread of its own while this thread serves the loopback server's events.
std::size_t downloadInto(const char* host, quint16 port, char* buffer, std::size_t capacity,
                         const DownloadLimits& limits = {})
{
    std::size_t received = 0;
    // Set on the client thread once the download has returned, and polled on this one, hence
    // atomic.
    std::atomic<bool> done{false};
    std::thread client([&] {
        DownloadVersionDocument(host, port, buffer, capacity, received, limits);
        done = true;
    });
    // Joining straight away would block the event loop the server needs to answer, and the
    // download would wait for a reply that cannot come.
    while (!done) {
        QTest::qWait(5);
    }
    // The client thread refers to this function's locals, so it must have ended before they go;
    // destroying an unjoined std::thread would also terminate the program.
    client.join();
    return received;
}

Fetched fetchFrom(const char* host, quint16 port, std::size_t capacity = ReplyCapacity)
{
    // One byte more than the download is told about, so buffer[received] stays inside the vector
    // even when received equals capacity. The '#' filling makes sure that a NUL found there was
    // written by the download.
    std::vector<char> buffer(capacity + 1, '#');
    const std::size_t received = downloadInto(host, port, buffer.data(), capacity);
    return {QByteArray(buffer.data(), qsizetype(received)), buffer[received] == '\0'};
}

QByteArray expectedRequest(const QByteArray& hostHeader)
{
    // Compared with the whole request, so the order of the headers counts, and so does the absence
    // of others: the Accept line libcurl sends by default would fail the test.
    return "GET /product_versions.xml HTTP/1.1\r\nHost: " + hostHeader +
           "\r\nUser-Agent: Software Verion Checker\r\nPragma: no-cache\r\n"
           "Cache-Control: no-cache\r\n\r\n";
}

} // namespace

class TestVersionCheck final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        // Loopback requests must not go to a proxy the machine happens to name.
        for (const char* name :
             {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
            qunsetenv(name);
        }
        // Comes before any thread that downloads is started. A failure here makes QTest skip the
        // remaining tests.
        QVERIFY(prepareVersionDownloads());
    }

    void noticeFollowsTheDocument_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("notice"); // empty: nothing announced

        const QString v51 = "New Version 5.1 is Available, Download Now";
        QTest::newRow("5.1 announced") << document(product("Trellion", "5.1")) << v51;
        QTest::newRow("5.0 is ours") << document(product("Trellion", "5.0")) << "";
        // Any version that differs from ours is announced, not just a higher one: our 5.0 against
        // a listed 4.9 still gives a notice.
        QTest::newRow("older 4.9 announced too")
            << document(product("Trellion", "4.9")) << "New Version 4.9 is Available, Download Now";
        // The empty version lands between "New Version " and " is Available", which is where the
        // two spaces come from.
        QTest::newRow("empty element announced with two spaces")
            << document(product("Trellion", "")) << "New Version  is Available, Download Now";
        QTest::newRow("8 characters fit") << document(product("Trellion", "5.0.0.12"))
                                          << "New Version 5.0.0.12 is Available, Download Now";
        QTest::newRow("9 characters never seen")
            << document(product("Trellion", "5.0.0.123")) << "";
        QTest::newRow("10 characters never seen")
            << document(product("Trellion", "5.0.0.1234")) << "";
        QTest::newRow("blanks stay") << document(product("Trellion", " 5.1 rc"))
                                     << "New Version  5.1 rc is Available, Download Now";
        QTest::newRow("version before the name not seen")
            << QByteArray("<version>5.1</version><name>Trellion</name>") << "";
        // The search starts at the product's name, so the 6.0 in front of it is passed over and
        // the 5.1 behind it is taken.
        QTest::newRow("version before the name, ours after it")
            << QByteArray("<version>6.0</version><name>Trellion</name><version>5.1</version>")
            << v51;
        QTest::newRow("several products, ours in the middle")
            << document(product("Quillet", "9.9") + product("Trellion", "5.1") +
                        product("Brannock", "1.0"))
            << v51;
        // The first version after our name decides. It equals ours, and the search does not go on
        // to the 7.0 of the next product.
        QTest::newRow("several products, ours current")
            << document(product("Trellion", "5.0") + product("Brannock", "7.0")) << "";
        QTest::newRow("name is case-sensitive") << document(product("trellion", "5.1")) << "";
        QTest::newRow("tag is case-sensitive")
            << QByteArray("Trellion<VERSION>5.1</VERSION>") << "";
        // The version ends where "</ve" begins; the rest of the end tag may be missing, as when a
        // reply is cut short.
        QTest::newRow("end tag only needs its start")
            << QByteArray("Trellion<version>5.1</ve") << v51;
        QTest::newRow("no closing tag") << QByteArray("Trellion<version>5.1") << "";
        // Twelve characters, 5.1 and nine blanks, stand before the end tag, too many for it to be
        // found, so nothing is announced rather than a shortened version.
        QTest::newRow("closing tag beyond the window")
            << QByteArray("Trellion<version>5.1         </version>") << "";
        QTest::newRow("tag at the very end") << QByteArray("Trellion<version>") << "";
        QTest::newRow("name at the very end") << QByteArray("<version>5.1</version>Trellion") << "";
        QTest::newRow("no name") << document(product("Quillet", "5.1")) << "";
        QTest::newRow("empty reply") << QByteArray() << "";
        // The reply is read as a zero-terminated text: a NUL byte ends it.
        QTest::newRow("NUL before the version ends the search")
            << QByteArray("Trellion\0<version>5.1</version>", 31) << "";
        // The length has to be given, because a QByteArray made from a plain literal would stop at
        // the first NUL. Here it is 8 + 9 + 3 + 1 + 10 = 31 bytes.
        QTest::newRow("NUL inside the window cuts the version")
            << QByteArray("Trellion<version>5.1\0</version>", 31) << "";
        QTest::newRow("NUL after the version is harmless")
            << QByteArray("Trellion<version>5.1</version>\0rest", 35) << v51;

        QByteArray garbage(int(ReplyCapacity), '\0');
        // The codes run from 33 to 122: i = 0 gives '!', 1 gives 'z', 2 gives 'y', and so on
        // downwards. Neighbours follow that fixed order, so the product's name cannot turn up by
        // accident. For 100000 bytes the product stays below 800 million and fits an int.
        for (int i = 0; i < garbage.size(); ++i) {
            garbage[i] = char('!' + (i * 7919) % 90); // printable, no NUL, no tag
        }
        QTest::newRow("100000 bytes of garbage") << garbage << "";
        const QByteArray tail = "Trellion<version>5.1</ve";
        // The tail is 24 bytes long and replaces the last 24 of the garbage, so the reply fills
        // ReplyCapacity exactly and the final "</ve" is still inside.
        QTest::newRow("version in the last bytes that fit")
            << garbage.left(garbage.size() - tail.size()) + tail << v51;
        // Only 4 bytes of garbage make way this time, so the reply is 20 bytes too long and just
        // "Trel" lies within ReplyCapacity.
        QTest::newRow("name cut by the end of the bytes that fit")
            << garbage.left(garbage.size() - 4) + tail << "";
    }
    void noticeFollowsTheDocument()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QString, notice);
        QStringList announced;
        // Called directly, the check runs to its end on this thread, so the list can be read as
        // soon as it returns. The result is 0 with or without an announcement.
        QCOMPARE(VersionCheckThread(
                     serving(reply),
                     [&](std::string text) { announced << QString::fromStdString(text); }),
                 0);
        // Comparing whole lists also catches a second announcement, or an empty one where none is
        // due.
        QCOMPARE(announced, notice.isEmpty() ? QStringList{} : QStringList{notice});
    }

    void comparisonIgnoresLetterCase()
    {
        QVERIFY(!newerVersionIn("Trellion<version>5.0B</version>", "5.0b"));
        // value_or() gives a readable mismatch when nothing is found, where dereferencing an empty
        // optional would be undefined.
        QCOMPARE(newerVersionIn("Trellion<version>5.0C</version>", "5.0b").value_or("none"),
                 std::string("5.0C"));
    }

    void checkResultAndTextBuffer()
    {
        char text[VersionTextSize];
        // Filled with 'x' so that the NUL expected in text[0] must come from the call. The buffer
        // is emptied even when a version was found but is our own.
        std::memset(text, 'x', sizeof text);
        QCOMPARE(
            CheckForNewerVersion(text, sizeof text, serving(document(product("Trellion", "5.0")))),
            0);
        QCOMPARE(text[0], '\0');
        std::memset(text, 'x', sizeof text);
        QCOMPARE(CheckForNewerVersion(text, sizeof text, serving({})), 0);
        QCOMPARE(text[0], '\0');
        QCOMPARE(
            CheckForNewerVersion(text, sizeof text, serving(document(product("Trellion", "5.1")))),
            1);
        QCOMPARE(QByteArray(text), QByteArray("5.1"));
        // The copy is bounded by the buffer it goes to.
        char small[4];
        // Four bytes hold three characters and the NUL, so "12345" arrives as "123", and the
        // result still says that a newer version exists.
        QCOMPARE(CheckForNewerVersion(small, sizeof small,
                                      serving(document(product("Trellion", "12345")))),
                 1);
        QCOMPARE(QByteArray(small), QByteArray("123"));
    }

    void download_data()
    {
        QTest::addColumn<Pieces>("pieces");
        QTest::addColumn<LoopbackHttpServer::Ending>("ending");
        QTest::addColumn<QByteArray>("kept");

        const QByteArray doc = document(product("Trellion", "5.1"));
        const auto close = LoopbackHttpServer::Ending::Close;
        QTest::newRow("plain") << Pieces{{httpReply(doc)}} << close << doc;
        // Chunk sizes are hexadecimal. The document has 122 bytes, so the first chunk announces
        // 112 as "70" and the second its 10 as "a"; the kept text must contain neither the sizes
        // nor the line ends around them.
        QTest::newRow("chunked")
            << Pieces{{"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"},
                      {QByteArray::number(doc.size() - 10, 16) + "\r\n" +
                           doc.left(doc.size() - 10) + "\r\n",
                       50},
                      {"a\r\n" + doc.right(10) + "\r\n", 50},
                      {"0\r\n\r\n", 50}}
            << close << doc;
        const QByteArray page = "<html>Not here. Trellion <version>5.1</version></html>";
        // The status does not matter to the download: the body of a 404 is kept like any other.
        QTest::newRow("error page") << Pieces{{httpReply(page, "404 Not Found")}} << close << page;
        QTest::newRow("redirect is not followed")
            << Pieces{{"HTTP/1.1 302 Found\r\nLocation: /elsewhere.xml\r\nContent-Length: 5\r\n\r\n"
                       "moved"}}
            << close << QByteArray("moved");
        Pieces slow{
            {"HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(doc.size()) + "\r\n\r\n",
             300}};
        // Cuts the 122 bytes into pieces of 40, 40, 40 and 2; mid() stops at the end of the
        // document by itself.
        for (qsizetype at = 0; at < doc.size(); at += 40) {
            slow.push_back({doc.mid(at, 40), 300});
        }
        QTest::newRow("slow but steady") << slow << close << doc;
        // Without a Content-Length the closing of the connection is what marks the end of the
        // body.
        QTest::newRow("until the server closes")
            << Pieces{{"HTTP/1.0 200 OK\r\n\r\n" + doc}} << close << doc;
        // 500 bytes are promised and 40 come. The transfer fails, yet the part already received
        // stays in the buffer.
        QTest::newRow("closed in the middle keeps what came")
            << Pieces{{"HTTP/1.1 200 OK\r\nContent-Length: 500\r\n\r\n" + doc.left(40)}} << close
            << doc.left(40);
        QTest::newRow("closed without an answer") << Pieces{} << close << QByteArray();
        QTest::newRow("not HTTP") << Pieces{{"hello\r\n"}} << close << QByteArray();
    }
    void download()
    {
        QFETCH(Pieces, pieces);
        QFETCH(LoopbackHttpServer::Ending, ending);
        QFETCH(QByteArray, kept);
        LoopbackHttpServer server(pieces, ending);
        QVERIFY(server.listening());
        const Fetched fetched = fetchFrom("127.0.0.1", server.port());
        QCOMPARE(fetched.kept, kept);
        QVERIFY(fetched.terminated);
        // One connection means that the download neither retries after a failure nor goes after
        // the Location of a redirect.
        QCOMPARE(server.connections(), 1);
        QCOMPARE(server.requests(), QList<QByteArray>{expectedRequest(
                                        "127.0.0.1:" + QByteArray::number(server.port()))});
    }

    void longReplyIsCutAtAWholeDelivery()
    {
        const QByteArray head = document(product("Trellion", "5.1"));
        QByteArray body = head + QByteArray(300000 - head.size(), 'z');
        LoopbackHttpServer server({{httpReply(body)}});
        const Fetched fetched = fetchFrom("127.0.0.1", server.port());
        // A delivery is stored whole or not at all. libcurl hands over at most CURL_MAX_WRITE_SIZE
        // bytes at a time, so the one refused was no larger than that, and the gap left below
        // ReplyCapacity must be smaller still.
        QVERIFY(fetched.kept.size() <= qsizetype(ReplyCapacity));
        // Only the delivery that no longer fitted is missing.
        QVERIFY(fetched.kept.size() > qsizetype(ReplyCapacity - CURL_MAX_WRITE_SIZE));
        QCOMPARE(fetched.kept, body.left(fetched.kept.size()));
        QVERIFY(fetched.terminated);

        // Only the kept part is searched.
        const QByteArray late = QByteArray(200000, 'z') + head;
        LoopbackHttpServer lateServer({{httpReply(late)}});
        char text[VersionTextSize];
        const auto fromLateServer = [&](char* buffer, std::size_t capacity) {
            return downloadInto("127.0.0.1", lateServer.port(), buffer, capacity);
        };
        // The 200000 filler bytes alone exceed ReplyCapacity, so the product behind them is never
        // stored and the check finds nothing.
        QCOMPARE(CheckForNewerVersion(text, sizeof text, fromLateServer), 0);
    }

    void firstDeliveryTooBigKeepsNothing()
    {
        // The 20 bytes arrive as one delivery and do not fit into 10. They are dropped whole, not
        // cut to the first 10.
        LoopbackHttpServer server({{httpReply("0123456789abcdefghij")}});
        const Fetched fetched = fetchFrom("127.0.0.1", server.port(), 10);
        QCOMPARE(fetched.kept, QByteArray());
        QVERIFY(fetched.terminated);
    }

    void nobodyListening()
    {
        quint16 port = 0;
        {
            QTcpServer probe;
            // Listening without a port number lets the system pick a free one. The probe closes at
            // the end of the block, which leaves a port where a connection is refused.
            QVERIFY(probe.listen(QHostAddress::LocalHost));
            port = probe.serverPort();
        }
        const Fetched fetched = fetchFrom("127.0.0.1", port);
        QCOMPARE(fetched.kept, QByteArray());
        QVERIFY(fetched.terminated);
    }

    void proxyFromTheEnvironment()
    {
        const QByteArray doc = document(product("Trellion", "5.1"));
        LoopbackHttpServer proxy({{httpReply(doc)}});
        qputenv("http_proxy", "http://127.0.0.1:" + QByteArray::number(proxy.port()));
        // Should the proxy be ignored, the request stays on loopback all the same.
        const Fetched fetched = fetchFrom("127.0.0.2", UpdatePort);
        // Comes before the comparisons, because a failing QCOMPARE leaves the function at once and
        // the variable would then redirect the later tests' requests.
        qunsetenv("http_proxy");
        QCOMPARE(fetched.kept, doc);
        QCOMPARE(proxy.requests().size(), 1);
        const QByteArray request = proxy.requests().first();
        // A proxy is sent the full URL instead of the bare path, which shows that the request
        // really was meant for a proxy.
        QVERIFY2(request.startsWith("GET http://127.0.0.2/product_versions.xml HTTP/1.1\r\n"),
                 request.constData());
        QVERIFY(request.contains("\r\nPragma: no-cache\r\n"));
        QVERIFY(request.contains("\r\nCache-Control: no-cache\r\n"));
        QVERIFY(request.contains("\r\nUser-Agent: Software Verion Checker\r\n"));
    }

    // A server may keep the check waiting only so long, however it sends: the limits are
    // shortened here so that the test takes seconds.
    void limitsEndTheCheck_data()
    {
        QTest::addColumn<Pieces>("pieces");
        // Each row sets one limit short and puts the other out of reach, so the time taken tells
        // which one worked: 30 s of stall against 2 s in total for the trickle, 1 s against 60 s
        // for the silence. The silent server would go on after 30 s, well past the 15 s allowed.
        QTest::addColumn<int>("stallSeconds");
        QTest::addColumn<int>("totalMs");
        QTest::addColumn<int>("endsBeforeMs");

        const QByteArray doc = document(product("Trellion", "5.1"));
        const QByteArray head =
            "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(doc.size()) + "\r\n\r\n";
        // Two bytes every half second: never stalled, whole only after about 25 s.
        Pieces trickle{{head}};
        for (qsizetype at = 0; at < doc.size(); at += 2) {
            trickle.push_back({doc.mid(at, 2), 500});
        }
        QTest::newRow("trickle: the total limit") << trickle << 30 << 2000 << 6000;
        // libcurl judges the speed over the last few seconds: the first bytes keep it above the
        // floor for a while after the silence begins.
        QTest::newRow("silence after the first bytes: the stall limit")
            << Pieces{{head + doc.left(20)}, {doc.mid(20), 30000}} << 1 << 60000 << 15000;
    }
    void limitsEndTheCheck()
    {
        QFETCH(Pieces, pieces);
        QFETCH(int, stallSeconds);
        QFETCH(int, totalMs);
        QFETCH(int, endsBeforeMs);
        LoopbackHttpServer server(pieces);
        DownloadLimits limits;
        limits.stall = std::chrono::seconds(stallSeconds);
        limits.total = std::chrono::milliseconds(totalMs);
        QStringList announced;
        QElapsedTimer clock;
        clock.start();
        VersionCheckThread(
            [&](char* buffer, std::size_t capacity) {
                return downloadInto("127.0.0.1", server.port(), buffer, capacity, limits);
            },
            [&](std::string text) { announced << QString::fromStdString(text); });
        const qint64 took = clock.elapsed();
        qInfo("the check ended after %.1f s", double(took) / 1000);
        QVERIFY2(took < endsBeforeMs, qPrintable(QString::number(took)));
        // What arrived before the limit ends within the XML declaration, ahead of any product
        // name, so there is nothing to announce.
        QCOMPARE(announced, QStringList{});
    }

    void workerAnnouncesFromItsOwnThread()
    {
        LoopbackHttpServer server({}, LoopbackHttpServer::Ending::Hold);
        // Shared with the detached worker, which may outlive this function by a few steps.
        struct Seen
        {
            std::atomic<bool> announced{false};
            std::atomic<bool> onCallerThread{false};
            std::mutex mutex;
            std::string notice;
        };
        // The callback keeps its own copy of the pointer, so the data outlives this function even
        // if a failed check leaves it early.
        const auto seen = std::make_shared<Seen>();
        const auto caller = std::this_thread::get_id();
        const quint16 port = server.port();
        startVersionCheck(fromLoopback(port), [seen, caller](std::string text) {
            seen->onCallerThread = std::this_thread::get_id() == caller;
            std::lock_guard lock(seen->mutex);
            seen->notice = std::move(text);
            // Set after the notice is stored, so whoever sees the flag finds the text in place.
            seen->announced = true;
        });
        // The start returned while the server still holds the request unanswered.
        QTRY_COMPARE(server.requests().size(), 1);
        QVERIFY(!seen->announced);
        server.answerHeld(httpReply(document(product("Trellion", "5.1"))));
        // The waiting macro serves events between its attempts, which the server needs to send its
        // answer.
        QTRY_VERIFY(seen->announced.load());
        QVERIFY(!seen->onCallerThread);
        // The worker may still be inside the callback, holding the mutex, when the flag is seen.
        std::lock_guard lock(seen->mutex);
        QCOMPARE(seen->notice, std::string("New Version 5.1 is Available, Download Now"));
    }

    void processEndsWhileTheRequestHangs()
    {
        LoopbackHttpServer server({}, LoopbackHttpServer::Ending::Hold);
        QProcess probe;
        probe.start(QString::fromUtf8(EXIT_PROBE_PATH), {QString::number(server.port())});
        QVERIFY(probe.waitForStarted());
        QTRY_COMPARE(server.requests().size(), 1);
        // Sent only after the server has the request, so that the process is told to quit in the
        // middle of a transfer and not before it.
        probe.write("quit\n");
        probe.closeWriteChannel();
        QTRY_COMPARE_WITH_TIMEOUT(probe.state(), QProcess::NotRunning, 60000);
        // Tells a regular exit from a crash, which an exit code alone would not do.
        QCOMPARE(probe.exitStatus(), QProcess::NormalExit);
        QCOMPARE(probe.exitCode(), 0);
        // The check was still waiting: it never got to its end, and its connection went away
        // with the process while the server held it open.
        QVERIFY(!probe.readAllStandardOutput().contains("fetched"));
        QTRY_COMPARE(server.droppedByClient(), 1);
    }
};

QTEST_GUILESS_MAIN(TestVersionCheck)
#include "test_version_check.moc"
