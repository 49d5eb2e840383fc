#include "devices/sweep_spool.h"
#include "fakes/window_fixture.h"
#include "notify/desktop_notifier.h"
#include "results/ui_channel.h"
#include "scan/local_network.h"
#include "support/private_session_bus.h"
#include "support/window_input.h"
#include "ui/controls/address_field.h"
#include "ui/main_window.h"

#include <QLineEdit>
#include <QMetaObject>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <condition_variable>
#include <ctime>
#include <mutex>
#include <set>
#include <thread>

using namespace trellion;
using namespace std::chrono_literals;
using namespace trellion::scan;
using namespace trellion::ui;
using testing::clickOn;

namespace {

struct Window : testing::WindowFixture
{
    // Stands in for making the system's resolver when set.
    std::function<std::shared_ptr<arp::ArpResolver>()> makeResolver;
    // Where the sweeps go besides the rows, and who shows the messages, when set.
    std::optional<recording::RecorderSettings> recording;
    ui::MessagePresenter* messages = nullptr;

    Window() : WindowFixture(testing::oneAdapter("198.51.100.20"))
    {
        fakes.hostNames.name = "labclient";
        fakes.resolver = std::make_shared<testing::FakeResolver>();
        fakes.names = std::make_shared<testing::FakeNames>();
        for (int last : {1, 20, 9, 10, 100, 2}) {
            fakes.resolver->hosts["198.51.100." + std::to_string(last)] = {
                2, 0, 0, 0, 0, std::uint8_t(last)};
        }
        fakes.names->names = {{"198.51.100.1", "gateway.lab.test"}, {"198.51.100.9", "printer"}};
    }
    void start()
    {
        WindowServices services = fakes.services();
        if (makeResolver) {
            services.arpResolver = makeResolver;
        }
        if (recording) {
            services.recording = recording;
        }
        if (messages != nullptr) {
            services.messages = messages;
        }
        dialog = std::make_unique<MainWindow>(services);
        QVERIFY(dialog->initialise());
        dialog->show();
    }
    // The resolver is shared with the run: once only the test holds it, the run has ended.
    bool runEnded() const { return fakes.resolver.use_count() == 1; }
    // A button pressed from the keyboard: it takes the focus, the space bar goes to the window.
    void press(QWidget* button) const
    {
        button->setFocus(Qt::TabFocusReason);
        QTest::keyClick(dialog->windowHandle(), Qt::Key_Space);
    }
};

// Makes the run's resolver only once the test lets it, as starting the helper program can take
// a while. Runs arriving while it is held wait (at most 20 s, so a broken run cannot hang the
// test); it remembers on which thread it was asked.
class SlowResolverFactory final
{
public:
    explicit SlowResolverFactory(const std::shared_ptr<testing::FakeResolver>& resolver)
        : m_state(std::make_shared<State>())
    {
        m_state->resolver = resolver;
    }

    std::function<std::shared_ptr<arp::ArpResolver>()> factory() const
    {
        return [state = m_state]() -> std::shared_ptr<arp::ArpResolver> {
            std::unique_lock lock(state->mutex);
            state->askedOn = std::this_thread::get_id();
            state->making = true;
            state->changed.wait_for(lock, 20s, [&] { return !state->held; });
            state->making = false;
            return state->resolver.lock();
        };
    }
    void hold() { set(true); }
    void release() { set(false); }
    // A run waits in the factory now.
    bool making() const
    {
        std::lock_guard lock(m_state->mutex);
        return m_state->making;
    }
    std::thread::id askedOn() const
    {
        std::lock_guard lock(m_state->mutex);
        return m_state->askedOn;
    }

private:
    struct State
    {
        mutable std::mutex mutex;
        std::condition_variable changed;
        bool held = false;
        bool making = false;
        std::thread::id askedOn;
        std::weak_ptr<testing::FakeResolver> resolver;
    };
    void set(bool held)
    {
        {
            std::lock_guard lock(m_state->mutex);
            m_state->held = held;
        }
        m_state->changed.notify_all();
    }
    std::shared_ptr<State> m_state;
};

// Every message the window shows, in order, each with the number of notifications the
// recording server had received by then.
class OrderedMessages final : public ui::MessagePresenter
{
public:
    explicit OrderedMessages(QString recordPath) : m_recordPath(std::move(recordPath)) {}
    void showError(QWidget*, const QString& text) override { add("error", text); }
    void showInformation(QWidget*, const QString& text) override { add("information", text); }
    QStringList shown;

private:
    void add(const char* kind, const QString& text)
    {
        shown << QStringLiteral("%1 after %2 notifications: %3")
                     .arg(QString::fromLatin1(kind))
                     .arg(testing::recordedNotifications(m_recordPath).size())
                     .arg(text);
    }
    QString m_recordPath;
};

// Queues an action on the UI thread the moment a control is enabled again, so that it runs
// right after the task that enabled it, before a worker's next hand-over.
class WhenEnabled final : public QObject
{
public:
    WhenEnabled(QWidget* control, std::function<void()> action) : m_action(std::move(action))
    {
        control->installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::EnabledChange && static_cast<QWidget*>(watched)->isEnabled() &&
            m_action) {
            QMetaObject::invokeMethod(this, std::exchange(m_action, {}), Qt::QueuedConnection);
        }
        return false;
    }

private:
    std::function<void()> m_action;
};

} // namespace

class TestScanWindow final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void sweepFillsSortsAndUnlocks()
    {
        Window window;
        window.start();
        MainWindow& d = *window.dialog;
        QVERIFY(d.AutomaticRadio->isChecked());
        QTest::mouseClick(d.StartStopButton, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(window.fakes.messages.informations.size(), 1, 20000);
        QTRY_VERIFY(window.runEnded());
        QCOMPARE(window.fakes.messages.informations.front(),
                 QStringLiteral(
                     "Scanning is finished. Currently 6 systems are connected to your network."));
        QCOMPARE(window.column(0),
                 (QStringList{"198.51.100.1", "198.51.100.2", "198.51.100.9", "198.51.100.10",
                              "198.51.100.20", "198.51.100.100"}));
        QCOMPARE(window.column(1),
                 (QStringList{"Gateway.lab.test", "", "Printer", "", "Labclient", ""}));
        QCOMPARE(window.column(2).at(2), QStringLiteral("02-00-00-00-00-09"));
        QCOMPARE(window.column(3), (QStringList{"This is Your Router/Modem", "", "", "",
                                                "This is Your Local System", ""}));
        QCOMPARE(d.StartStopButton->text(), QStringLiteral("Start Scan"));
        QVERIFY(d.StartStopButton->isEnabled() && d.CloseButton->isEnabled() &&
                d.ReportButton->isEnabled());
        QVERIFY(d.AutomaticRadio->isEnabled() && d.ManualRadio->isEnabled());
        QVERIFY(!d.RangeStartAddress->isEnabled()); // automatic mode keeps the fields locked
        QCOMPARE(d.ResultsList->columnWidth(3), 180);
        // 254 probes, never the broadcast address.
        QCOMPARE(int(window.fakes.resolver->asked().size()), 254);
        QCOMPARE(window.fakes.settings.numbers.at("Automatic"), 1u);
    }

    // The UI thread does the run's fixed steps (lock, clear, caption, reading the locked range,
    // finish message, unlock, sort, Report, width, end of the run) and at most one
    // hand-over per host found, its row and name together; addresses that do not answer cost it
    // nothing.
    void aFoundHostCostsAtMostOneHandOver()
    {
        Window window;
        window.start();
        MainWindow& d = *window.dialog;
        const std::uint64_t before = d.channel().tasksRun();
        QTest::mouseClick(d.StartStopButton, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(window.fakes.messages.informations.size(), 1, 20000);
        QTRY_VERIFY(window.runEnded());
        constexpr std::uint64_t FixedSteps = 10;
        constexpr std::uint64_t HostsFound = 6;
        QCOMPARE(d.results().rowCount(), int(HostsFound));
        const std::uint64_t handOvers = d.channel().tasksRun() - before;
        qInfo("a sweep with %d hosts found: %llu hand-overs", int(HostsFound),
              static_cast<unsigned long long>(handOvers));
        QVERIFY2(handOvers > FixedSteps && handOvers <= FixedSteps + HostsFound,
                 qPrintable(QString::number(handOvers)));
    }

    void controlsAreLockedWhileRunningAndStopEndsEarly()
    {
        Window window;
        window.fakes.resolver->delay = 300ms;
        window.start();
        MainWindow& d = *window.dialog;
        QCOMPARE(d.runState(), RunState::Idle);
        QTest::mouseClick(d.StartStopButton, Qt::LeftButton);
        QTRY_COMPARE(d.StartStopButton->text(), QStringLiteral("Stop Scan"));
        QCOMPARE(d.runState(), RunState::Running);
        QVERIFY(!d.ReportButton->isEnabled() && !d.CloseButton->isEnabled());
        QVERIFY(!d.AutomaticRadio->isEnabled() && !d.ManualRadio->isEnabled());
        QVERIFY(!d.RangeStartAddress->isEnabled() && !d.RangeEndAddress->isEnabled());
        QVERIFY(d.StartStopButton->isEnabled());
        QTest::mouseClick(d.StartStopButton, Qt::LeftButton);
        QCOMPARE(d.StartStopButton->text(), QStringLiteral("Stopping..."));
        QCOMPARE(d.runState(), RunState::Stopping);
        QVERIFY(!d.StartStopButton->isEnabled());
        QTRY_COMPARE_WITH_TIMEOUT(window.fakes.messages.informations.size(), 1, 20000);
        QTRY_VERIFY(window.runEnded());
        QCOMPARE(d.StartStopButton->text(), QStringLiteral("Start Scan"));
        QTRY_COMPARE(d.runState(), RunState::Idle);
        QVERIFY(d.StartStopButton->isEnabled());
        QVERIFY(int(window.fakes.resolver->asked().size()) <= 254);
    }

    void secondPressWhileStartingStartsNothing()
    {
        Window window;
        window.start();
        window.dialog->OnStartStop();
        window.dialog->OnStartStop(); // still "Start Scan": the run has not taken over yet
        QTRY_COMPARE_WITH_TIMEOUT(window.fakes.messages.informations.size(), 1, 20000);
        QTRY_VERIFY(window.runEnded());
        QCOMPARE(int(window.fakes.resolver->asked().size()), 254);
        QCOMPARE(window.fakes.messages.informations.size(), 1);
    }

    void pressInTheTailOfARunStartsNothing()
    {
        Window window;
        window.start();
        MainWindow& d = *window.dialog;
        // Close comes back when the run unlocks the window; sorting, Report and
        // the column width still follow. A press on Start Scan in between starts nothing.
        WhenEnabled pressStart(d.CloseButton, [&] { window.press(d.StartStopButton); });
        window.press(d.StartStopButton);
        QTRY_COMPARE_WITH_TIMEOUT(window.fakes.messages.informations.size(), 1, 20000);
        // A second run would have taken the resolver before the first one let go of it.
        QTRY_VERIFY(window.runEnded());
        QCOMPARE(window.fakes.messages.informations.size(), 1);
        QCOMPARE(int(window.fakes.resolver->asked().size()), 254);
        QCOMPARE(d.StartStopButton->text(), QStringLiteral("Start Scan"));
        QVERIFY(d.ReportButton->isEnabled());
    }

    // Making the resolver can take a while (the helper program's start). The run has taken the
    // window before that: it is locked and cleared, Stop Scan is offered, Report is gone, and
    // what the locked fields hold is what is swept.
    void windowIsLockedWhileTheResolverIsMade()
    {
        Window window;
        SlowResolverFactory slow(window.fakes.resolver);
        window.makeResolver = slow.factory();
        window.start();
        MainWindow& d = *window.dialog;
        QVERIFY(testing::showActive(d));
        clickOn(d.ManualRadio);
        d.RangeStartAddress->setText(QStringLiteral("198.51.100.5"));
        d.RangeEndAddress->setText(QStringLiteral("198.51.100.15"));
        clickOn(d.StartStopButton); // a first run leaves rows and Report behind
        QTRY_COMPARE_WITH_TIMEOUT(window.fakes.messages.informations.size(), 1, 20000);
        QTRY_VERIFY(window.runEnded());
        QCOMPARE(d.ResultsList->itemCount(), 2);
        QVERIFY(d.ReportButton->isEnabled());
        const std::size_t askedBefore = window.fakes.resolver->asked().size();

        slow.hold();
        clickOn(d.StartStopButton);
        QTRY_VERIFY_WITH_TIMEOUT(slow.making(), 10000);
        QVERIFY(slow.askedOn() != std::this_thread::get_id());
        QCOMPARE(d.StartStopButton->text(), QStringLiteral("Stop Scan"));
        QVERIFY(d.StartStopButton->isEnabled());
        for (QWidget* locked : std::initializer_list<QWidget*>{
                 d.ReportButton, d.CloseButton, d.AutomaticRadio, d.ManualRadio,
                 d.RangeStartAddress, d.RangeEndAddress}) {
            QVERIFY2(!locked->isEnabled(), locked->metaObject()->className());
        }
        QCOMPARE(d.ResultsList->itemCount(), 0);
        // Nothing the user does reaches the locked controls meanwhile.
        clickOn(d.AutomaticRadio);
        clickOn(d.RangeEndAddress->field(3));
        testing::pressKey(d.windowHandle(), Qt::Key_Backspace);
        testing::typeInto(d.windowHandle(), QStringLiteral("99"));
        clickOn(d.ReportButton);
        QVERIFY(d.ManualRadio->isChecked());
        QCOMPARE(d.RangeEndAddress->text(), QStringLiteral("198.51.100.15"));
        QCOMPARE(window.fakes.saveDialog.asked, 0);
        QVERIFY(slow.making());

        slow.release();
        QTRY_COMPARE_WITH_TIMEOUT(window.fakes.messages.informations.size(), 2, 20000);
        QTRY_VERIFY(window.runEnded());
        const std::vector<std::string> asked = window.fakes.resolver->asked();
        std::set<std::string> swept(asked.begin() + std::ptrdiff_t(askedBefore), asked.end());
        std::set<std::string> expected;
        for (int last = 5; last <= 15; ++last) {
            expected.insert("198.51.100." + std::to_string(last));
        }
        QCOMPARE(swept, expected);
        QCOMPARE(asked.size() - askedBefore, expected.size());
        QCOMPARE(window.column(0), (QStringList{"198.51.100.9", "198.51.100.10"}));
        QCOMPARE(d.StartStopButton->text(), QStringLiteral("Start Scan"));
        QVERIFY(d.ReportButton->isEnabled() && d.CloseButton->isEnabled());
        QVERIFY(d.RangeStartAddress->isEnabled());
    }

    // A press while the resolver is made is Stop: the run ends as a stopped run does, with
    // nothing probed, and the next Start sweeps again.
    void stopWhileTheResolverIsMadeEndsTheRun()
    {
        Window window;
        SlowResolverFactory slow(window.fakes.resolver);
        window.makeResolver = slow.factory();
        window.start();
        MainWindow& d = *window.dialog;
        QVERIFY(testing::showActive(d));
        slow.hold();
        clickOn(d.StartStopButton);
        QTRY_VERIFY_WITH_TIMEOUT(slow.making(), 10000);
        QTRY_COMPARE(d.StartStopButton->text(), QStringLiteral("Stop Scan"));
        clickOn(d.StartStopButton);
        QCOMPARE(d.StartStopButton->text(), QStringLiteral("Stopping..."));
        QVERIFY(!d.StartStopButton->isEnabled());
        QVERIFY(!d.ReportButton->isEnabled() && !d.CloseButton->isEnabled());
        QVERIFY(d.stopRequested());

        slow.release();
        QTRY_COMPARE_WITH_TIMEOUT(window.fakes.messages.informations.size(), 1, 20000);
        QTRY_VERIFY(window.runEnded());
        QCOMPARE(window.fakes.messages.informations.front(),
                 QStringLiteral(
                     "Scanning is finished. No system is currently connected to your Network"));
        QVERIFY(window.fakes.resolver->asked().empty());
        QCOMPARE(d.StartStopButton->text(), QStringLiteral("Start Scan"));
        QVERIFY(d.StartStopButton->isEnabled() && d.CloseButton->isEnabled());
        QVERIFY(d.AutomaticRadio->isEnabled() && d.ManualRadio->isEnabled());
        QVERIFY(!d.ReportButton->isEnabled()); // no rows

        clickOn(d.StartStopButton);
        QTRY_COMPARE_WITH_TIMEOUT(window.fakes.messages.informations.size(), 2, 20000);
        QTRY_VERIFY(window.runEnded());
        QCOMPARE(window.fakes.messages.informations.back(),
                 QStringLiteral(
                     "Scanning is finished. Currently 6 systems are connected to your network."));
    }

    void closingWhileTheResolverIsMadeNeitherHangsNorCrashes()
    {
        Window window;
        SlowResolverFactory slow(window.fakes.resolver);
        window.makeResolver = slow.factory();
        window.start();
        QVERIFY(testing::showActive(*window.dialog));
        slow.hold();
        clickOn(window.dialog->StartStopButton);
        QTRY_VERIFY_WITH_TIMEOUT(slow.making(), 10000);
        testing::pressKey(window.dialog->windowHandle(), Qt::Key_Escape);
        QVERIFY(!window.dialog->isVisible());
        QVERIFY(window.dialog->stopRequested());
        window.dialog.reset();
        slow.release();
        QTRY_VERIFY_WITH_TIMEOUT(window.runEnded(), 10000);
        QVERIFY(window.fakes.messages.informations.isEmpty());
        QVERIFY(window.fakes.resolver->asked().empty());
    }

    void closingMidSweepNeitherHangsNorCrashes()
    {
        Window window;
        window.fakes.resolver->delay = 200ms;
        window.start();
        QTest::mouseClick(window.dialog->StartStopButton, Qt::LeftButton);
        QTRY_COMPARE(window.dialog->StartStopButton->text(), QStringLiteral("Stop Scan"));
        window.dialog->reject(); // Esc or the close box
        QVERIFY(window.dialog->stopRequested());
        window.dialog.reset();
        QTRY_VERIFY_WITH_TIMEOUT(window.runEnded(), 10000);
        QVERIFY(window.fakes.messages.informations.isEmpty());
    }

    // A notification server that takes the call and never answers: the user has the finish
    // message and a window that is free again before the notification goes, and closing the
    // window while it waits for the server neither hangs nor crashes.
    void notificationGoesAfterTheFinishMessage()
    {
        if (QStandardPaths::findExecutable("dbus-daemon").isEmpty()) {
            QSKIP("dbus-daemon is not installed (bash scripts/deps.sh)");
        }
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString record = dir.filePath("notifications.jsonl");
        const auto bus = testing::startRecordingSessionBus(
            QStringLiteral(TRELLION_SESSION_BUS_CONFIG), QStringLiteral(NOTIFICATION_RECORDER),
            record, {QStringLiteral("--no-reply")});
        QVERIFY2(bus, "no session bus with the recording notification server");
        // Held by the window and by each run: the last run has gone once only the test holds it.
        const auto runsHold = std::make_shared<int>();
        OrderedMessages told(record);
        Window window;
        window.messages = &told;
        window.recording = recording::RecorderSettings{
            dir.filePath("devices.sqlite").toStdString(), {}, [runsHold] {
                return notify::makeSessionNotifier();
            }};
        window.start();
        window.recording.reset();
        MainWindow& d = *window.dialog;
        // The network's first sweep tells nothing; the second finds a new device.
        for (int sweep = 0; sweep < 2; ++sweep) {
            const qsizetype before = told.shown.size();
            QTest::mouseClick(d.StartStopButton, Qt::LeftButton);
            QTRY_VERIFY_WITH_TIMEOUT(told.shown.size() > before && d.runState() == RunState::Idle,
                                     20000);
            window.fakes.resolver->hosts["198.51.100.77"] = {2, 0, 0, 0, 0, 77};
        }
        QTRY_COMPARE_WITH_TIMEOUT(testing::recordedNotifications(record).size(), 1, 20000);
        const QString finished =
            "information after 0 notifications: Scanning is finished. Currently %1 systems are "
            "connected to your network.";
        QCOMPARE(told.shown, (QStringList{finished.arg(6), finished.arg(7)}));
        QVERIFY2(testing::recordedNotifications(record).first().value("body").toString().contains(
                     "198.51.100.77"),
                 "the new device");
        window.dialog.reset();
        // The send ends at its bound (the server never answers).
        QTRY_VERIFY_WITH_TIMEOUT(runsHold.use_count() == 1, 60000);
    }

    // A store that cannot be used is said after the finish message.
    void storeMessageComesAfterTheFinishMessage()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QFile notes(dir.filePath("devices.sqlite"));
        QVERIFY(notes.open(QIODevice::WriteOnly));
        notes.write("my own notes\n");
        notes.close();
        OrderedMessages told(dir.filePath("none.jsonl"));
        Window window;
        window.messages = &told;
        window.recording =
            recording::RecorderSettings{dir.filePath("devices.sqlite").toStdString(), {}, {}};
        window.start();
        QTest::mouseClick(window.dialog->StartStopButton, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(
            told.shown.size() == 2 && window.dialog->runState() == RunState::Idle, 20000);
        QCOMPARE(told.shown[0], "information after 0 notifications: Scanning is finished. "
                                "Currently 6 systems are connected to your network.");
        QVERIFY2(told.shown[1].startsWith("error after 0 notifications: The device store ") &&
                     told.shown[1].endsWith("Sweeps are still shown, but not recorded."),
                 qPrintable(told.shown[1]));
    }

    // The store's server cannot be reached: the window says so once, after the finish message,
    // and each sweep is kept on this machine.
    void anUnreachableServerIsSaidOnceAndSweepsAreKept()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        OrderedMessages told(dir.filePath("none.jsonl"));
        Window window;
        window.messages = &told;
        // A folder without a server's socket in it.
        const QString location = "host=" + dir.path() + " dbname=trellion";
        const QString spool = dir.filePath("local.sqlite");
        window.recording =
            recording::RecorderSettings{location.toStdString(), {}, {}, spool.toStdString()};
        window.start();
        for (int run = 0; run < 2; ++run) {
            const qsizetype before = told.shown.size();
            QTest::mouseClick(window.dialog->StartStopButton, Qt::LeftButton);
            QTRY_VERIFY_WITH_TIMEOUT(
                told.shown.size() > before && window.dialog->runState() == RunState::Idle, 20000);
        }
        const QString finished = "information after 0 notifications: Scanning is finished. "
                                 "Currently 6 systems are connected to your network.";
        QCOMPARE(told.shown.size(), 3);
        QCOMPARE(told.shown[0], finished);
        QVERIFY2(told.shown[1].startsWith("error after 0 notifications: The device store " +
                                          location + " cannot be reached (") &&
                     told.shown[1].endsWith("); sweeps are kept on this machine and recorded "
                                            "there once it can be reached again."),
                 qPrintable(told.shown[1]));
        QCOMPARE(told.shown[2], finished);
        auto file =
            devices::DeviceStore::openExisting(spool.toStdString(), devices::StoreAccess::Change);
        QVERIFY(std::holds_alternative<std::unique_ptr<devices::DeviceStore>>(file));
        devices::SweepSpool kept(*std::get<std::unique_ptr<devices::DeviceStore>>(file));
        const auto sweeps = kept.kept(location.toStdString(), std::time(nullptr));
        QVERIFY(std::holds_alternative<std::vector<devices::SpooledSweep>>(sweeps));
        QCOMPARE(std::get<std::vector<devices::SpooledSweep>>(sweeps).size(), std::size_t(2));
    }

    void manualRangeRunsWhatTheFieldsSay()
    {
        Window window;
        window.start();
        MainWindow& d = *window.dialog;
        QTest::mouseClick(d.ManualRadio, Qt::LeftButton);
        d.RangeStartAddress->setText(QStringLiteral("198.51.100.5"));
        d.RangeEndAddress->setText(QStringLiteral("198.51.100.15"));
        QTest::mouseClick(d.StartStopButton, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(window.fakes.messages.informations.size(), 1, 20000);
        QTRY_VERIFY(window.runEnded());
        QCOMPARE(window.column(0), (QStringList{"198.51.100.9", "198.51.100.10"}));
        QVERIFY(d.RangeStartAddress->isEnabled());
        QCOMPARE(int(window.fakes.resolver->asked().size()), 11);
    }
};

QTEST_MAIN(TestScanWindow)
#include "test_scan_window.moc"
