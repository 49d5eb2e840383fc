// Desktop notifications against a real session bus the test starts and a notification server
// that records what arrives (tests/support/notification_recorder.cpp).
#include "notify/desktop_notifier.h"
#include "support/private_session_bus.h"

#include <QFile>
#include <QJsonArray>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <thread>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using trellion::notify::makeSessionNotifier;
using trellion::notify::Notification;
using trellion::notify::Urgency;
using trellion::testing::PrivateSessionBus;
using trellion::testing::recordedNotifications;

Q_DECLARE_METATYPE(trellion::notify::Urgency)

namespace {

using namespace std::chrono_literals;

// Far beyond the notifier's own bounds (5 s to connect, 5 s per call): only a wait without a
// bound runs into it. The process cannot take back a thread stuck in the D-Bus library, so it
// ends there.
constexpr auto HangLimit = 60s;

// makeSessionNotifier on a thread of its own: whether it gave a notifier, and how long it took.
std::pair<bool, std::chrono::milliseconds>
timedMakeSessionNotifier(PrivateSessionBus& bus, const std::atomic<bool>* stop = nullptr)
{
    const auto started = std::chrono::steady_clock::now();
    auto made = std::async(std::launch::async, [stop] { return bool(makeSessionNotifier(stop)); });
    if (made.wait_for(HangLimit) != std::future_status::ready) {
        std::fprintf(stderr, "FAIL: makeSessionNotifier still waits after %lld s\n",
                     static_cast<long long>(HangLimit.count()));
        bus.killNow();
        std::_Exit(1);
    }
    const bool got = made.get();
    return {got, std::chrono::duration_cast<std::chrono::milliseconds>(
                     std::chrono::steady_clock::now() - started)};
}

// A Unix socket that takes every connection (the kernel's queue) and never says a word.
class MuteSocket final
{
public:
    explicit MuteSocket(const QString& path) : m_path(path)
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray name = QFile::encodeName(path);
        std::memcpy(address.sun_path, name.constData(), name.size());
        m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (m_fd < 0 ||
            ::bind(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(m_fd, 16) != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~MuteSocket()
    {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
        QFile::remove(m_path);
    }
    MuteSocket(const MuteSocket&) = delete;
    MuteSocket& operator=(const MuteSocket&) = delete;
    bool listening() const { return m_fd >= 0; }
    QString address() const { return "unix:path=" + m_path; }

private:
    QString m_path;
    int m_fd = -1;
};

// The icon the desktop entry names.
QString desktopEntryIcon()
{
    QFile file(QStringLiteral(TRELLION_DESKTOP_ENTRY));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.startsWith("Icon=")) {
            return QString::fromUtf8(line.mid(5));
        }
    }
    return {};
}

} // namespace

class TestDesktopNotifier : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    std::unique_ptr<PrivateSessionBus> m_bus;
    QString m_address;
    QString m_recordPath;

private Q_SLOTS:
    void initTestCase()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty()) {
            QSKIP("dbus-daemon is not installed (bash scripts/deps.sh)");
        }
        QVERIFY(m_dir.isValid());
        m_bus = std::make_unique<PrivateSessionBus>(QStringLiteral(TRELLION_SESSION_BUS_CONFIG),
                                                    QStringLiteral(NOTIFICATION_RECORDER));
        m_address = m_bus->start();
        QVERIFY2(!m_address.isEmpty(), "dbus-daemon gave no address");
    }

    void init()
    {
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_address.toUtf8());
        m_recordPath = m_dir.filePath(
            QStringLiteral("%1.jsonl").arg(QString::fromLatin1(QTest::currentTestFunction())));
        QFile::remove(m_recordPath);
    }

    void cleanup() { m_bus->stopRecorder(); }

    void delivers_data()
    {
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QString>("body");
        QTest::addColumn<Urgency>("urgency");
        QTest::addColumn<QString>("shownSummary");
        QTest::addColumn<QString>("shownBody");
        QTest::addColumn<int>("urgencyByte");

        QTest::newRow("plain text, normal")
            << "New device on your network"
            << "198.51.100.7  02-00-C6-33-64-07  files.lab.test" << Urgency::Normal
            << "New device on your network"
            << "198.51.100.7  02-00-C6-33-64-07  files.lab.test" << 1;
        QTest::newRow("markup in a name, critical")
            << "Gateway MAC address changed"
            << "<b>NAS</b> & \"Tom's\" <a href=\"http://x\">&amp;</a>" << Urgency::Critical
            << "Gateway MAC address changed"
            << "&lt;b&gt;NAS&lt;/b&gt; &amp; \"Tom's\" &lt;a "
               "href=\"http://x\"&gt;&amp;amp;&lt;/a&gt;"
            << 2;
        // Escape sequences, bell, NUL, direction override, a broken surrogate; the body keeps
        // its line breaks, the summary stays one line.
        QTest::newRow("control characters, low")
            << QStringLiteral("Gate\x1b[31mway\nchanged\t!")
            << QStringLiteral("line 1\nline 2\x07") + QChar(0) + QChar(0x202E) + QChar(0xD800) +
                   QStringLiteral("end")
            << Urgency::Low << QString(QStringLiteral("Gate") + QChar(0xFFFD) + "[31mway changed !")
            << QString(QStringLiteral("line 1\nline 2") + QString(4, QChar(0xFFFD)) + "end") << 0;
    }

    void delivers()
    {
        QFETCH(QString, summary);
        QFETCH(QString, body);
        QFETCH(Urgency, urgency);
        QFETCH(QString, shownSummary);
        QFETCH(QString, shownBody);
        QFETCH(int, urgencyByte);
        QVERIFY(m_bus->startRecorder(m_recordPath));

        const auto notifier = makeSessionNotifier();
        QVERIFY(notifier);
        QVERIFY(notifier->send(Notification{summary, body, urgency}));

        const auto calls = recordedNotifications(m_recordPath);
        QCOMPARE(calls.size(), 1);
        const QJsonObject call = calls.first();
        QCOMPARE(call.value("signature").toString(), "susssasa{sv}i");
        QCOMPARE(call.value("app_name").toString(), "Trellion");
        QCOMPARE(call.value("replaces_id").toInt(-1), 0);
        QCOMPARE(call.value("app_icon").toString(), desktopEntryIcon());
        QCOMPARE(call.value("desktop_entry").toString(), TRELLION_APP_ID);
        QCOMPARE(call.value("summary").toString(), shownSummary);
        QCOMPARE(call.value("body").toString(), shownBody);
        QCOMPARE(call.value("urgency").toInt(-1), urgencyByte);
        QCOMPARE(call.value("urgency_type").toString(), "uchar"); // D-Bus byte
        QVERIFY(call.value("actions").toArray().isEmpty());
        QCOMPARE(call.value("expire_timeout").toInt(0), -1);
    }

    void noBus_data()
    {
        QTest::addColumn<QString>("address");
        QTest::newRow("socket missing") << "unix:path=" + m_dir.filePath("no-bus");
        QTest::newRow("not an address") << "nonsense";
    }

    void noBus()
    {
        QFETCH(QString, address);
        qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
        QVERIFY(!makeSessionNotifier());
    }

    void busWithoutServer() { QVERIFY(!makeSessionNotifier()); }

    // A bus that takes the connection and never answers: a socket that only listens, and a
    // real dbus-daemon stopped with SIGSTOP. Connecting gives up at its bound.
    void muteBus_data()
    {
        QTest::addColumn<bool>("stoppedDaemon");
        QTest::newRow("socket that never answers") << false;
        QTest::newRow("dbus-daemon stopped") << true;
    }

    void muteBus()
    {
        QFETCH(bool, stoppedDaemon);
        MuteSocket socket(m_dir.filePath("mute-bus"));
        QVERIFY(socket.listening());
        if (stoppedDaemon) {
            QVERIFY(m_bus->startRecorder(m_recordPath));
            QVERIFY(::kill(static_cast<pid_t>(m_bus->daemonPid()), SIGSTOP) == 0);
        } else {
            qputenv("DBUS_SESSION_BUS_ADDRESS", socket.address().toUtf8());
        }
        const auto [made, took] = timedMakeSessionNotifier(*m_bus);
        if (stoppedDaemon) {
            ::kill(static_cast<pid_t>(m_bus->daemonPid()), SIGCONT);
        }
        QVERIFY(!made);
        qInfo("muteBus: no notifier after %lld ms", static_cast<long long>(took.count()));
    }

    // A stop request ends the wait on a mute bus long before its bound.
    void stopEndsTheWaitOnAMuteBus()
    {
        MuteSocket socket(m_dir.filePath("mute-bus"));
        QVERIFY(socket.listening());
        qputenv("DBUS_SESSION_BUS_ADDRESS", socket.address().toUtf8());
        std::atomic<bool> stop{false};
        std::thread raise([&stop] {
            std::this_thread::sleep_for(200ms);
            stop = true;
        });
        const auto [made, took] = timedMakeSessionNotifier(*m_bus, &stop);
        raise.join();
        QVERIFY(!made);
        // The connecting bound is 5 s; a stop ends the program within 2.
        QVERIFY2(took < 2500ms, qPrintable(QString::number(took.count())));
    }

    // A server that goes away is not an error of the program; one that comes back is used.
    void serverRestarts()
    {
        QVERIFY(m_bus->startRecorder(m_recordPath));
        const auto notifier = makeSessionNotifier();
        QVERIFY(notifier);
        m_bus->stopRecorder();
        QVERIFY(!notifier->send(Notification{"lost", "", Urgency::Normal}));

        QVERIFY(m_bus->startRecorder(m_recordPath));
        QVERIFY(notifier->send(Notification{"delivered", "", Urgency::Normal}));
        const auto calls = recordedNotifications(m_recordPath);
        QCOMPARE(calls.size(), 1);
        QCOMPARE(calls.first().value("summary").toString(), "delivered");
    }

    // A server that takes the call and never answers costs the caller a bounded wait.
    void hungServer()
    {
        QVERIFY(m_bus->startRecorder(m_recordPath, {QStringLiteral("--no-reply")}));
        const auto notifier = makeSessionNotifier();
        QVERIFY(notifier);
        QVERIFY(!notifier->send(Notification{"unanswered", "", Urgency::Critical}));
        QCOMPARE(recordedNotifications(m_recordPath).size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestDesktopNotifier)
#include "test_desktop_notifier.moc"
