// What the window learns of the lab's devices beyond its four columns, through real input on
// the lab's client: the name from each source in the Name column, two sweeps with a new host
// and a changed MAC between them that mark their rows and reach a notification server on a
// session bus of the test's own, a stopped sweep that tells nobody, a label given to a device,
// and a device store that cannot be used, said once. Runs only inside the lab (exit 77
// elsewhere), with:
//   --gateway-name gateway.lab.test --host 198.51.100.7=dnsonly.lab.test
//   --mdns 198.51.100.8=mdnsonly.local --netbios 198.51.100.9=NBONLY --host 198.51.100.40
//   --host 198.51.100.50
#include "devices/device_store.h"
#include "support/lab_window_test.h"
#include "support/private_session_bus.h"
#include "support/window_input.h"
#include "ui/main_window.h"
#include "ui/window_services.h"

#include <QApplication>
#include <QDir>
#include <QInputDialog>
#include <QJsonObject>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace trellion;
using namespace trellion::results;
using namespace trellion::scan;
using namespace trellion::ui;
using testing::clickOn;
using testing::pressKey;

namespace {

constexpr int RunTimeoutMs = 30000;

// The lab's own control program: hosts leave and come back, change their MAC.
bool labCtl(const QStringList& arguments)
{
    return QProcess::execute(qEnvironmentVariable("TRELLION_LAB_CTL"), arguments) == 0;
}

// Every message box the window shows is read and dismissed with a click on OK, as a user does.
class MessageReader final
{
public:
    MessageReader()
    {
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            if (auto* box = testing::shownModal<QMessageBox>()) {
                texts << box->text();
                clickOn(box->button(QMessageBox::Ok));
            }
        });
        m_timer.start();
    }
    QStringList texts;

private:
    QTimer m_timer;
};

struct LabDevicesWindow
{
    std::shared_ptr<arp::ArpResolver> resolver;
    testing::StuckModalGuard guard;
    MessageReader messages;
    std::unique_ptr<MainWindow> dialog; // goes first: the members above outlive it

    LabDevicesWindow()
    {
        dialog = std::make_unique<MainWindow>(testing::labWindowServices(resolver));
    }
    bool start() { return dialog->initialise() && testing::showActive(*dialog); }
    QWindow* handle() const { return dialog->windowHandle(); }
    bool runEnded() const { return resolver.use_count() == 1; }
    // One whole sweep of the automatic range, started with a click on Start Scan.
    bool sweep()
    {
        const qsizetype shown = messages.texts.size();
        clickOn(dialog->StartStopButton);
        return QTest::qWaitFor(
            [&] {
                return runEnded() && dialog->runState() == RunState::Idle &&
                       messages.texts.size() > shown && rowsHaveFacts();
            },
            RunTimeoutMs);
    }
    // The facts come after the sweep, before its finish message; every row has a name source
    // or a sighting once they are there (the store is usable in these runs).
    bool rowsHaveFacts() const
    {
        const ScanResults& results = dialog->results();
        for (int row = 0; row < results.rowCount(); ++row) {
            if (results.row(row).lookup == LookupState::Done && results.row(row).facts.firstSeen) {
                return true;
            }
        }
        return false;
    }
    const HostRow* row(const char* address) const
    {
        const int position = dialog->results().positionOf(ipv4FromText(address));
        return position < 0 ? nullptr : &dialog->results().row(position);
    }
    QString name(const char* address) const
    {
        const HostRow* found = row(address);
        return found ? QString::fromStdString(found->name) : QStringLiteral("(no row)");
    }
    QString toolTip(const char* address) const
    {
        const HostRow* found = row(address);
        return found ? QString::fromStdString(factsToolTip(found->facts)) : QString();
    }
};

} // namespace

class TestLabWindowDevices final : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<testing::PrivateSessionBus> m_bus;
    QString m_recordPath;

    qsizetype notifications() const { return testing::recordedNotifications(m_recordPath).size(); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_recordPath = m_dir.filePath("notifications.jsonl");
        m_bus =
            testing::startRecordingSessionBus(QStringLiteral(TRELLION_SESSION_BUS_CONFIG),
                                              QStringLiteral(NOTIFICATION_RECORDER), m_recordPath);
        QVERIFY2(m_bus, "no session bus with the recording notification server");
    }

    void twoSweepsMarkNewAndChangedDevicesAndTellTheDesktop()
    {
        const QString data = m_dir.filePath("data-marks");
        QVERIFY(QDir().mkpath(data));
        qputenv("XDG_DATA_HOME", QFile::encodeName(data));
        QVERIFY(labCtl({"host-down", "198.51.100.50"}));
        LabDevicesWindow window;
        QVERIFY(window.start());
        MainWindow& d = *window.dialog;

        QVERIFY(window.sweep());
        // The Name column: each host's name from the one source that has it.
        QCOMPARE(window.name("198.51.100.7"), QString("Dnsonly.lab.test"));
        QCOMPARE(window.name("198.51.100.8"), QString("Mdnsonly.local"));
        QCOMPARE(window.name("198.51.100.9"), QString("NBONLY"));
        QCOMPARE(window.name("198.51.100.40"), QString());
        QVERIFY(window.row("198.51.100.50") == nullptr);
        QVERIFY2(window.toolTip("198.51.100.8").contains("mDNS name: mdnsonly.local"),
                 qPrintable(window.toolTip("198.51.100.8")));
        QVERIFY2(window.toolTip("198.51.100.9").contains("NetBIOS name: NBONLY"),
                 qPrintable(window.toolTip("198.51.100.9")));
        QVERIFY(window.toolTip("198.51.100.9").contains("Private MAC (locally administered)"));
        // The network's first sweep: nothing is new yet, nobody is told.
        for (int row = 0; row < d.results().rowCount(); ++row) {
            QCOMPARE(d.results().row(row).facts.mark, RowMark::None);
        }
        QCOMPARE(notifications(), 0);

        // Between the sweeps a host arrives and another answers with a new MAC.
        QVERIFY(labCtl({"host-up", "198.51.100.50"}));
        QVERIFY(labCtl({"set-mac", "198.51.100.40", "02:00:00:00:00:40"}));
        QVERIFY(labCtl({"neigh-flush"}));
        QVERIFY(window.sweep());
        QCOMPARE(window.row("198.51.100.50")->facts.mark, RowMark::New);
        QVERIFY2(window.toolTip("198.51.100.50").endsWith("New on this network"),
                 qPrintable(window.toolTip("198.51.100.50")));
        QCOMPARE(window.row("198.51.100.40")->facts.mark, RowMark::MacChanged);
        QVERIFY2(window.toolTip("198.51.100.40").endsWith("Answered before with 02-00-C6-33-64-28"),
                 qPrintable(window.toolTip("198.51.100.40")));
        QCOMPARE(window.row("198.51.100.7")->facts.mark, RowMark::None);
        QCOMPARE(window.toolTip("198.51.100.7").contains("First seen: "), true);
        // The columns are what they were: marks live beside them.
        QCOMPARE(window.row("198.51.100.40")->mac, std::string("02-00-00-00-00-40"));
        QCOMPARE(window.name("198.51.100.7"), QString("Dnsonly.lab.test"));
        // The new host and the new MAC at .40 in one notification, as trellion-scan watch tells
        // them: led by the other MAC, with the new devices counted.
        QTRY_COMPARE_WITH_TIMEOUT(notifications(), 1, 10000);
        const QJsonObject sent = testing::recordedNotifications(m_recordPath).first();
        QVERIFY2(sent.value("summary").toString().startsWith(
                     "Another device answers at 198.51.100.40 (and "),
                 qPrintable(sent.value("summary").toString()));
        QVERIFY2(sent.value("body").toString().contains("new device"),
                 qPrintable(sent.value("body").toString()));

        // A stopped sweep after another change is recorded, marks its row, and tells nobody.
        QVERIFY(labCtl({"set-mac", "198.51.100.8", "02:00:00:00:00:08"}));
        QVERIFY(labCtl({"neigh-flush"}));
        const qsizetype shown = window.messages.texts.size();
        clickOn(d.StartStopButton);
        // Stopped as soon as .8 has answered: the addresses nobody holds are still being asked.
        // (The run clears the last sweep's rows before it offers Stop Scan.)
        QVERIFY(QTest::qWaitFor(
            [&] {
                return d.StartStopButton->text() == "Stop Scan" &&
                       window.row("198.51.100.8") != nullptr;
            },
            RunTimeoutMs));
        QCOMPARE(d.StartStopButton->text(), QString("Stop Scan"));
        clickOn(d.StartStopButton);
        QCOMPARE(d.StartStopButton->text(), QString("Stopping..."));
        QTRY_VERIFY_WITH_TIMEOUT(window.runEnded() && window.messages.texts.size() > shown &&
                                     window.row("198.51.100.8")->facts.firstSeen,
                                 RunTimeoutMs);
        QCOMPARE(window.row("198.51.100.8")->facts.mark, RowMark::MacChanged);
        auto store = std::get<std::unique_ptr<devices::DeviceStore>>(
            devices::DeviceStore::open(devices::defaultStorePath()));
        const auto events = std::get<std::vector<devices::DeviceEvent>>(store->events(0, 0));
        QVERIFY(std::any_of(events.begin(), events.end(), [](const devices::DeviceEvent& event) {
            return event.kind == devices::EventKind::MacChanged && event.mac == "02-00-00-00-00-08";
        }));
        QTest::qWait(500);
        QCOMPARE(notifications(), 1);

        // "Name this device…" on .8's row (the one row the stopped sweep surely has), as the list
        // asks for it: the label goes into the store and the row.
        bool answered = false;
        testing::WhenShown<QInputDialog> typeLabel([&](QInputDialog& input) {
            QWindow* inputWindow = input.windowHandle();
            pressKey(inputWindow, Qt::Key_A, Qt::ControlModifier);
            testing::typeInto(inputWindow, "Printer upstairs");
            pressKey(inputWindow, Qt::Key_Return);
            answered = true;
        });
        Q_EMIT d.ResultsList->nameDeviceRequested(ipv4FromText("198.51.100.8"));
        QVERIFY(answered);
        QCOMPARE(window.row("198.51.100.8")->facts.label,
                 std::optional<std::string>("Printer upstairs"));
        QVERIFY(window.toolTip("198.51.100.8").contains("Label: Printer upstairs"));
        const auto devices = std::get<std::vector<devices::Device>>(store->devices(0));
        QVERIFY(std::any_of(devices.begin(), devices.end(), [](const devices::Device& device) {
            return device.mac == "02-00-00-00-00-08" && device.label == "Printer upstairs";
        }));
    }

    void storeThatCannotBeUsedIsToldOnce()
    {
        const QString data = m_dir.filePath("data-broken");
        QVERIFY(QDir().mkpath(data + "/Corvalis/Trellion"));
        qputenv("XDG_DATA_HOME", QFile::encodeName(data));
        const QByteArray notes = "not a device store\n";
        QFile file(data + "/Corvalis/Trellion/devices.sqlite");
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(notes);
        file.close();
        LabDevicesWindow window;
        QVERIFY(window.start());
        MainWindow& d = *window.dialog;
        for (int sweep = 0; sweep < 2; ++sweep) {
            const qsizetype shown = window.messages.texts.size();
            clickOn(d.StartStopButton);
            QTRY_VERIFY_WITH_TIMEOUT(window.runEnded() && window.messages.texts.size() > shown &&
                                         d.runState() == RunState::Idle,
                                     RunTimeoutMs);
        }
        // After the first finish message, and only then.
        const QStringList& said = window.messages.texts;
        QCOMPARE(said.size(), 3);
        QVERIFY2(said[0].startsWith("Scanning") && said[2].startsWith("Scanning"),
                 qPrintable(said.join(" | ")));
        QVERIFY2(said[1].contains("is not an SQLite database") &&
                     said[1].endsWith("Sweeps are still shown, but not recorded."),
                 qPrintable(said[1]));
        // The sweeps still work, with the names of every source; the file is as it was.
        QCOMPARE(window.name("198.51.100.8"), QString("Mdnsonly.local"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), notes);
    }
};

int main(int argc, char* argv[])
{
    return testing::runLabWindowTest(argc, argv, testing::LabGuard::SweepsTheLab,
                                     [](const QString&) { return TestLabWindowDevices(); });
}

#include "test_lab_window_devices.moc"
