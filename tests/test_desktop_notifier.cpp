// Desktop notifications against a real session bus the test starts and a notification server
// that records what arrives (tests/support/notification_recorder.cpp).
#include "notify/desktop_notifier.h"
#include "support/private_session_bus.h"

#include <QFile>
#include <QJsonArray>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using trellion::notify::makeSessionNotifier;
using trellion::notify::Notification;
using trellion::notify::Urgency;
using trellion::testing::PrivateSessionBus;
using trellion::testing::recordedNotifications;

Q_DECLARE_METATYPE(trellion::notify::Urgency)

namespace {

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
    QTemporaryDir dir_;
    std::unique_ptr<PrivateSessionBus> bus_;
    QString address_;
    QString recordPath_;

private Q_SLOTS:
    void initTestCase()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty()) {
            QSKIP("dbus-daemon is not installed (bash scripts/deps.sh)");
        }
        QVERIFY(dir_.isValid());
        bus_ = std::make_unique<PrivateSessionBus>(QStringLiteral(TRELLION_SESSION_BUS_CONFIG),
                                                   QStringLiteral(NOTIFICATION_RECORDER));
        address_ = bus_->start();
        QVERIFY2(!address_.isEmpty(), "dbus-daemon gave no address");
    }

    void init()
    {
        qputenv("DBUS_SESSION_BUS_ADDRESS", address_.toUtf8());
        recordPath_ = dir_.filePath(
            QStringLiteral("%1.jsonl").arg(QString::fromLatin1(QTest::currentTestFunction())));
        QFile::remove(recordPath_);
    }

    void cleanup() { bus_->stopRecorder(); }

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
        QVERIFY(bus_->startRecorder(recordPath_));

        const auto notifier = makeSessionNotifier();
        QVERIFY(notifier);
        QVERIFY(notifier->send(Notification{summary, body, urgency}));

        const auto calls = recordedNotifications(recordPath_);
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
        QTest::newRow("socket missing") << "unix:path=" + dir_.filePath("no-bus");
        QTest::newRow("not an address") << "nonsense";
    }

    void noBus()
    {
        QFETCH(QString, address);
        qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
        QVERIFY(!makeSessionNotifier());
    }

    void busWithoutServer() { QVERIFY(!makeSessionNotifier()); }

    // A server that goes away is not an error of the program; one that comes back is used.
    void serverRestarts()
    {
        QVERIFY(bus_->startRecorder(recordPath_));
        const auto notifier = makeSessionNotifier();
        QVERIFY(notifier);
        bus_->stopRecorder();
        QVERIFY(!notifier->send(Notification{"lost", "", Urgency::Normal}));

        QVERIFY(bus_->startRecorder(recordPath_));
        QVERIFY(notifier->send(Notification{"delivered", "", Urgency::Normal}));
        const auto calls = recordedNotifications(recordPath_);
        QCOMPARE(calls.size(), 1);
        QCOMPARE(calls.first().value("summary").toString(), "delivered");
    }

    // A server that takes the call and never answers costs the caller a bounded wait.
    void hungServer()
    {
        QVERIFY(bus_->startRecorder(recordPath_, {QStringLiteral("--no-reply")}));
        const auto notifier = makeSessionNotifier();
        QVERIFY(notifier);
        QVERIFY(!notifier->send(Notification{"unanswered", "", Urgency::Critical}));
        QCOMPARE(recordedNotifications(recordPath_).size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestDesktopNotifier)
#include "test_desktop_notifier.moc"
