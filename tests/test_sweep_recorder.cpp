// The one recording path of every front: what a finished sweep records in a real device store
// file, the facts and marks the window's rows get, the marks, gone devices and labels
// trellion-scan prints, the store kept open across a watch's sweeps and opened again when its
// file is replaced, the one sentence when the store cannot be used, and the notifications a
// real session bus the test starts carries to a recording notification server, under the one
// failure policy.
#include "devices/device_store.h"
#include "notify/desktop_notifier.h"
#include "recording/desktop_notices.h"
#include "recording/sweep_recorder.h"
#include "support/private_session_bus.h"

#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <unistd.h>

using namespace trellion;
using namespace trellion::recording;
using namespace trellion::results;
using namespace trellion::scan;
using trellion::testing::PrivateSessionBus;
using trellion::testing::recordedNotifications;

namespace {

constexpr devices::Time Start = 1797498300;

Ipv4 lab(int octet)
{
    return ipv4FromText("198.51.100." + std::to_string(octet));
}

MacAddress labMacBytes(int octet)
{
    return {0x02, 0x00, 0xC6, 0x33, 0x64, static_cast<std::uint8_t>(octet)};
}

std::string labMac(int octet)
{
    return macToText(labMacBytes(octet));
}

sweep::SweptHost host(int octet, std::optional<MacAddress> mac = std::nullopt)
{
    sweep::SweptHost made;
    made.address = lab(octet);
    made.mac = mac.value_or(labMacBytes(octet));
    return made;
}

// 02-00-00-00-00-xx: another MAC than the lab's for that octet.
MacAddress otherMac(int octet)
{
    return {0x02, 0x00, 0x00, 0x00, 0x00, static_cast<std::uint8_t>(octet)};
}

SweepFrame frame(int sweep, bool complete = true)
{
    SweepFrame made{Start + sweep * 600, lab(1), lab(254), "raw", lab(1), {}};
    made.conditions.stopped = !complete;
    return made;
}

} // namespace

class TestSweepRecorder final : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<PrivateSessionBus> m_bus;
    QString m_recordPath;

    RecorderSettings settings(const QString& store) const
    {
        return {m_dir.filePath(store).toStdString(), m_dir.filePath("ieee").toStdString(), [] {
                    return notify::makeSessionNotifier();
                }};
    }
    qsizetype notificationsSince(qsizetype before) const
    {
        return recordedNotifications(m_recordPath).size() - before;
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (QStandardPaths::findExecutable("dbus-daemon").isEmpty()) {
            QSKIP("dbus-daemon is not installed (bash scripts/deps.sh)");
        }
        QVERIFY(m_dir.isValid());
        // A registry with one vendor: 00-00-5E is the IANA's block.
        QVERIFY(QDir(m_dir.path()).mkpath("ieee"));
        QFile oui(m_dir.filePath("ieee/oui.csv"));
        QVERIFY(oui.open(QIODevice::WriteOnly));
        oui.write("Registry,Assignment,Organization Name,Organization Address\n"
                  "MA-L,00005E,ICANN IANA Department,Los Angeles US\n");
        oui.close();
        m_recordPath = m_dir.filePath("notifications.jsonl");
        m_bus =
            testing::startRecordingSessionBus(QStringLiteral(TRELLION_SESSION_BUS_CONFIG),
                                              QStringLiteral(NOTIFICATION_RECORDER), m_recordPath);
        QVERIFY2(m_bus, "no session bus with the recording notification server");
    }

    void factsOfTheSweepItself()
    {
        SweepRecorder recorder(settings("own.sqlite"));
        sweep::SweptHost named = host(7, MacAddress{0x00, 0x00, 0x5E, 0x00, 0x53, 0x07});
        named.names.dns = "printer.lab.test";
        named.names.netbios = "PRN1";
        const SweepOutcome outcome = recorder.finish({named, host(9)}, frame(0));
        QVERIFY(!outcome.storeProblem);
        QCOMPARE(outcome.facts.size(), std::size_t(2));
        const HostFacts& printer = outcome.facts.at(lab(7));
        QCOMPARE(printer.vendor, std::optional<std::string>("ICANN IANA Department"));
        QCOMPARE(printer.names.size(), std::size_t(2));
        QCOMPARE(printer.names[0].source + "=" + printer.names[0].name,
                 std::string("DNS=printer.lab.test"));
        QCOMPARE(printer.names[1].source + "=" + printer.names[1].name,
                 std::string("NetBIOS=PRN1"));
        QVERIFY(!printer.privateMac);
        // The lab's MACs are locally administered: no registry holds them.
        const HostFacts& other = outcome.facts.at(lab(9));
        QVERIFY(other.privateMac);
        QVERIFY(!other.vendor);
        // Recorded: both are known from now on.
        QCOMPARE(printer.firstSeen, std::optional<std::int64_t>(frame(0).started));
        QCOMPARE(other.mark, RowMark::None);        // the network's first sweep marks nothing
        QCOMPARE(statusText(other), std::string()); // nor calls anything known yet
        // The window's sweeps are recorded with this machine's host name as the sensor.
        char name[256] = {};
        QCOMPARE(::gethostname(name, sizeof name - 1), 0);
        QVERIFY(name[0] != 0);
        QCOMPARE(recorder.sensor(), std::string(name));
        QCOMPARE(outcome.devices.size(), std::size_t(2));
        for (const devices::Device& device : outcome.devices) {
            QCOMPARE(device.sensor, std::string(name));
        }
    }

    void secondSweepMarksNewAndChangedAndTellsTheDesktop()
    {
        SweepRecorder recorder(settings("marks.sqlite"));
        const qsizetype before = recordedNotifications(m_recordPath).size();
        // First sweep: the gateway, .7 to .11, .40 and .60, which then moves to .61. (The
        // devices that stay let the store know the network when the gateway's MAC changes.)
        SweepOutcome first = recorder.finish(
            {host(1), host(7), host(8), host(9), host(10), host(11), host(40), host(60)}, frame(0));
        QVERIFY(!first.storeProblem);
        for (const auto& [address, facts] : first.facts) {
            QCOMPARE(facts.mark, RowMark::None);
        }
        QVERIFY(!first.notification);
        QCOMPARE(notificationsSince(before), 0);

        // Second: .50 is new, .40 answers with another MAC, the gateway too, .60 has moved.
        const SweepOutcome second =
            recorder.finish({host(1, otherMac(1)), host(7), host(8), host(9), host(10), host(11),
                             host(40, otherMac(0x40)), host(50), host(61, labMacBytes(60))},
                            frame(1));
        QVERIFY(!second.storeProblem);
        QCOMPARE(second.facts.at(lab(50)).mark, RowMark::New);
        QCOMPARE(second.facts.at(lab(40)).mark, RowMark::MacChanged);
        QCOMPARE(second.facts.at(lab(40)).previousMac, std::optional(labMac(40)));
        QCOMPARE(second.facts.at(lab(1)).mark, RowMark::GatewayChanged);
        QCOMPARE(second.facts.at(lab(1)).previousMac, std::optional(labMac(1)));
        QCOMPARE(second.facts.at(lab(7)).mark, RowMark::None);
        QCOMPARE(second.facts.at(lab(61)).mark, RowMark::None); // known, only moved
        QCOMPARE(second.facts.at(lab(7)).firstSeen, std::optional(frame(0).started));
        QCOMPARE(statusText(second.facts.at(lab(7))), std::string("Known"));
        QCOMPARE(second.facts.at(lab(7)).lastSeen, std::optional(frame(1).started));
        // New .50, new device at .40, its MAC change, and the gateway's: one notification, as
        // watch sends it, led by the gateway and as urgent. finish itself sends nothing.
        QVERIFY(second.notification);
        QVERIFY2(second.notification->summary.startsWith("The gateway's MAC address changed on "
                                                         "198.51.100.0/24 (and "),
                 qPrintable(second.notification->summary));
        QVERIFY2(second.notification->body.contains("new device") &&
                     second.notification->body.contains("1 address where another device answers"),
                 qPrintable(second.notification->body));
        QCOMPARE(second.notification->urgency, notify::Urgency::Critical);
        QCOMPARE(notificationsSince(before), 0);
        QCOMPARE(recorder.tell(*second.notification), Told::Sent);
        const auto sent = recordedNotifications(m_recordPath);
        QCOMPARE(sent.size() - before, 1);
        QCOMPARE(sent.last().value("summary").toString(), second.notification->summary);
        QCOMPARE(sent.last().value("urgency").toInt(), 2);

        // A stopped sweep with another change is recorded and marked, and tells nobody.
        const qsizetype untilStopped = recordedNotifications(m_recordPath).size();
        const SweepOutcome stopped = recorder.finish(
            {host(1, otherMac(1)), host(7, otherMac(7)), host(8), host(9), host(10), host(11)},
            frame(2, false));
        QCOMPARE(stopped.facts.at(lab(7)).mark, RowMark::MacChanged);
        QVERIFY(!stopped.notification);
        QCOMPARE(notificationsSince(untilStopped), 0);
    }

    void aWiderSweepTakesStockWithoutNews()
    {
        // The first sweep asked .1 to .10; the second the whole /24, where .40 (this machine,
        // say) has always been: nothing new about it, and not "Known" either.
        SweepRecorder recorder(settings("wider.sqlite"));
        const qsizetype before = recordedNotifications(m_recordPath).size();
        SweepFrame narrow = frame(0);
        narrow.last = lab(10);
        QVERIFY(!recorder.finish({host(1), host(7)}, narrow).storeProblem);
        const SweepOutcome second = recorder.finish({host(1), host(7), host(40)}, frame(1));
        QVERIFY(!second.storeProblem);
        const HostFacts& met = second.facts.at(lab(40));
        QCOMPARE(met.mark, RowMark::None);
        QCOMPARE(statusText(met), std::string());
        QCOMPARE(met.firstSeen, std::optional(frame(1).started)); // in stock from now on
        QCOMPARE(statusText(second.facts.at(lab(7))), std::string("Known"));
        QVERIFY(!second.notification);
        // Asked by a whole sweep now: a device first met there is news, and marked so.
        const SweepOutcome third =
            recorder.finish({host(1), host(7), host(40), host(50)}, frame(2));
        QCOMPARE(third.facts.at(lab(50)).mark, RowMark::New);
        QCOMPARE(statusText(third.facts.at(lab(50))), std::string("New"));
        QCOMPARE(statusText(third.facts.at(lab(40))), std::string("Known"));
        QVERIFY(third.notification);
        QCOMPARE(recorder.tell(*third.notification), Told::Sent);
        QTRY_COMPARE(notificationsSince(before), qsizetype(1));
    }

    void aSweepWithTheAdapterDownMarksNobodyGone()
    {
        const std::string path = m_dir.filePath("down.sqlite").toStdString();
        SweepRecorder recorder(settings("down.sqlite"));
        platform::AdapterRecord lan0;
        lan0.index = 2;
        lan0.name = "lan0";
        lan0.address = "198.51.100.5";
        lan0.mask = "255.255.255.0";
        SweepFrame up = frame(0);
        up.conditions.adaptersAtStart = up.conditions.adaptersAtEnd = std::vector{lan0};
        QVERIFY(!recorder.finish({host(1), host(5), host(7)}, up).storeProblem);
        // The adapter lost its carrier: the table shows it without its address.
        lan0.address = lan0.mask = "0.0.0.0";
        SweepFrame down = frame(1);
        down.conditions.adaptersAtEnd = std::vector{lan0};
        QVERIFY(!recorder.finish({}, down).storeProblem);

        auto opened = devices::DeviceStore::open(path);
        QVERIFY(std::holds_alternative<std::unique_ptr<devices::DeviceStore>>(opened));
        auto& store = *std::get<std::unique_ptr<devices::DeviceStore>>(opened);
        QCOMPARE(std::get<std::vector<devices::DeviceEvent>>(store.events(0, 0)).size(),
                 std::size_t(0));
        const auto known = std::get<std::vector<devices::Device>>(store.devices(0));
        QCOMPARE(known.size(), std::size_t(3));
        for (const devices::Device& device : known) {
            QVERIFY(device.present);
        }
    }

    void aWatchKeepsItsStoreAndOpensItAgainWhenReplaced()
    {
        const QString path = m_dir.filePath("watch.sqlite");
        SweepRecorder recorder(settings("watch.sqlite"));
        QVERIFY(!recorder.openStore());
        const SweepOutcome first = recorder.finish({host(1), host(7), host(9)}, frame(0));
        QVERIFY(first.recorded);
        QVERIFY(!first.storeReplaced);
        const SweepOutcome second = recorder.finish({host(1), host(7)}, frame(1));
        QVERIFY(!second.storeReplaced);
        QCOMPARE(second.recorded->events.size(), std::size_t(1)); // .9 gone

        // Deleted while the watch runs: the path is a new store from the next sweep on.
        for (const char* suffix : {"", "-wal", "-shm"}) {
            QFile::remove(path + QLatin1String(suffix));
        }
        const SweepOutcome third = recorder.finish({host(1), host(7)}, frame(2));
        QVERIFY(third.storeReplaced);
        QVERIFY(!third.storeProblem);
        QVERIFY(third.recorded);
        QVERIFY(third.recorded->firstOfNetwork);
        QVERIFY(QFile::exists(path));
        QVERIFY(!recorder.finish({host(1), host(7)}, frame(3)).storeReplaced);

        // Replaced by a file that is no store: said, and nothing of it used or written.
        for (const char* suffix : {"", "-wal", "-shm"}) {
            QFile::remove(path + QLatin1String(suffix));
        }
        QFile notes(path);
        QVERIFY(notes.open(QIODevice::WriteOnly));
        notes.write("my own notes\n");
        notes.close();
        const SweepOutcome fifth = recorder.finish({host(1), host(7)}, frame(4));
        QVERIFY(fifth.storeReplaced);
        QVERIFY(fifth.storeUnopened);
        QVERIFY(fifth.storeProblem);
        QVERIFY2(fifth.storeProblem->find("not an SQLite database") != std::string::npos,
                 fifth.storeProblem->c_str());
        QVERIFY(!fifth.recorded);
        QCOMPARE(fifth.facts.size(), std::size_t(2));
    }

    void whatTrellionScanPrintsGoneDevicesLabelsAndVendors()
    {
        const std::string path = m_dir.filePath("scan.sqlite").toStdString();
        SweepRecorder recorder(settings("scan.sqlite"));
        sweep::SweptHost printer = host(7, MacAddress{0x00, 0x00, 0x5E, 0x00, 0x53, 0x07});
        printer.names.dns = "printer.lab.test";
        QVERIFY(recorder.finish({host(1), printer, host(9)}, frame(0)).recorded);
        {
            auto opened = devices::DeviceStore::open(path);
            auto& store = *std::get<std::unique_ptr<devices::DeviceStore>>(opened);
            QCOMPARE(std::get<int>(store.label(printer.mac, "Printer")), 1);
        }
        const SweepOutcome outcome = recorder.finish({host(1), printer, host(12)}, frame(1));
        QVERIFY(outcome.recorded);
        QCOMPARE(outcome.hosts.size(), std::size_t(3));
        QVERIFY(outcome.vendorsRead);
        QCOMPARE(outcome.hosts[1].vendor, std::optional<std::string>("ICANN IANA Department"));
        QCOMPARE(outcome.hosts[0].vendor, std::optional<std::string>("locally administered"));
        const std::map<MacAddress, std::string> labels = outcome.labels();
        QCOMPARE(labels.size(), std::size_t(1));
        QCOMPARE(labels.at(printer.mac), std::string("Printer"));
        QStringList marks;
        for (const devices::AddressMark& mark : outcome.recorded->marks) {
            static const char* const keys[] = {"new", "gone", "changed", "unchanged"};
            marks << QString::number(mark.address & 0xFF) + QLatin1Char('=') +
                         QLatin1String(keys[static_cast<int>(mark.status)]);
            if (mark.goneDevice) {
                QCOMPARE(mark.goneDevice->mac, labMac(9));
                QVERIFY(mark.goneDevice->macBytes == labMacBytes(9));
            }
        }
        QCOMPARE(marks.join(QLatin1Char(' ')),
                 QStringLiteral("1=unchanged 7=unchanged 9=gone 12=new"));
        // The registry's "locally administered" is no vendor the store keeps.
        QVERIFY(!outcome.devices.front().vendor);
    }

    void withoutARegistryNoHostHasAVendor()
    {
        // trellion-scan --no-record: vendors only. With no registry there is none, not even
        // "locally administered", and the front is told so.
        SweepRecorder recorder({"", m_dir.filePath("no-ieee").toStdString(), {}});
        const SweepOutcome outcome = recorder.finish(
            {host(7, MacAddress{0x00, 0x00, 0x5E, 0x00, 0x53, 0x07}), host(9)}, frame(0));
        QVERIFY(!outcome.vendorsRead);
        QCOMPARE(outcome.hosts.size(), std::size_t(2));
        QVERIFY(!outcome.hosts[0].vendor);
        QVERIFY(!outcome.hosts[1].vendor);
        QVERIFY(!outcome.recorded);
        QVERIFY(!outcome.storeProblem);
        QVERIFY(!outcome.notification);
    }

    void oneNotificationPolicyForEveryFront()
    {
        const QByteArray bus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        int made = 0;
        DesktopNotices notices([&made] {
            ++made;
            return notify::makeSessionNotifier();
        });
        const notify::Notification news{QStringLiteral("New device on 198.51.100.0/24"),
                                        QStringLiteral("Body"), notify::Urgency::Normal};
        // No bus: the first failure is said, the next ones are not.
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/trellion-bus");
        QCOMPARE(notices.tell(news), Told::FirstFailure);
        QCOMPARE(notices.tell(news), Told::NotSent);
        // A service that comes later is found, and its notifier kept.
        qputenv("DBUS_SESSION_BUS_ADDRESS", bus);
        const qsizetype before = recordedNotifications(m_recordPath).size();
        QCOMPARE(notices.tell(news), Told::Sent);
        QCOMPARE(notices.tell(news), Told::Sent);
        QCOMPARE(made, 3);
        QTRY_COMPARE(notificationsSince(before), qsizetype(2));
        // Without a notifier nothing is sent, and nothing said.
        DesktopNotices none({});
        QCOMPARE(none.tell(news), Told::NotSent);
    }

    void storeThatCannotBeUsedIsLeftAlone()
    {
        const QString path = m_dir.filePath("notes.sqlite");
        const QByteArray text = "my own notes, not a database\n";
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(text);
        file.close();
        SweepRecorder recorder(settings("notes.sqlite"));
        sweep::SweptHost named = host(7);
        named.names.mdns = "printer.local";
        const SweepOutcome outcome = recorder.finish({named}, frame(0));
        QVERIFY(outcome.storeProblem);
        QVERIFY2(outcome.storeProblem->find("not an SQLite database") != std::string::npos,
                 outcome.storeProblem->c_str());
        // The sweep's own facts are still there; the store's are unknown.
        QCOMPARE(outcome.facts.at(lab(7)).names.size(), std::size_t(1));
        QVERIFY(!outcome.facts.at(lab(7)).firstSeen);
        QVERIFY(!outcome.notification);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), text);
    }
};

QTEST_GUILESS_MAIN(TestSweepRecorder)
#include "test_sweep_recorder.moc"
