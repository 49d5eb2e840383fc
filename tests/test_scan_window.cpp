#include "fakes/window_fixture.h"
#include "scan/local_network.h"
#include "scan/ui_channel.h"
#include "ui/controls/address_field.h"
#include "ui/main_window.h"

#include <QMetaObject>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <future>
#include <thread>

using namespace trellion;
using namespace std::chrono_literals;

namespace {

struct Window : testing::WindowFixture
{
    // Stands in for making the system's resolver when set.
    std::function<std::shared_ptr<platform::ArpResolver>()> makeResolver;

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
        QCOMPARE(d.ResultsList->GetColumnWidth(3), 180);
        // 254 probes, never the broadcast address.
        QCOMPARE(int(window.fakes.resolver->asked().size()), 254);
        QCOMPARE(window.fakes.settings.numbers.at("Automatic"), 1u);
    }

    // The UI thread does the run's fixed steps (lock, clear, caption, finish message, unlock,
    // renumber, sort, Report, width, end of the run) and, per host found, one hand-over for
    // its row and one for its name; addresses that do not answer cost it nothing.
    void aFoundHostCostsOneHandOverForItsRowAndOneForItsName()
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
        QCOMPARE(d.channel().tasksRun() - before, FixedSteps + 2 * HostsFound);
    }

    void controlsAreLockedWhileRunningAndStopEndsEarly()
    {
        Window window;
        window.fakes.resolver->delay = 300ms;
        window.start();
        MainWindow& d = *window.dialog;
        QTest::mouseClick(d.StartStopButton, Qt::LeftButton);
        QTRY_COMPARE(d.StartStopButton->text(), QStringLiteral("Stop Scan"));
        QVERIFY(!d.ReportButton->isEnabled() && !d.CloseButton->isEnabled());
        QVERIFY(!d.AutomaticRadio->isEnabled() && !d.ManualRadio->isEnabled());
        QVERIFY(!d.RangeStartAddress->isEnabled() && !d.RangeEndAddress->isEnabled());
        QVERIFY(d.StartStopButton->isEnabled());
        QTest::mouseClick(d.StartStopButton, Qt::LeftButton);
        QCOMPARE(d.StartStopButton->text(), QStringLiteral("Stopping..."));
        QVERIFY(!d.StartStopButton->isEnabled());
        QTRY_COMPARE_WITH_TIMEOUT(window.fakes.messages.informations.size(), 1, 20000);
        QTRY_VERIFY(window.runEnded());
        QCOMPARE(d.StartStopButton->text(), QStringLiteral("Start Scan"));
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
        // Close comes back when the run unlocks the window; renumbering, sorting, Report and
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

    void resolverIsMadeOffTheWindowsThread()
    {
        // Making the system's resolver can wait for the helper program's greeting.
        struct Making
        {
            std::promise<std::thread::id> madeOn;
            std::promise<void> greeting;
        };
        auto making = std::make_shared<Making>();
        Window window;
        window.makeResolver = [making, greeted = making->greeting.get_future().share(),
                               resolver = std::weak_ptr(window.fakes.resolver)] {
            making->madeOn.set_value(std::this_thread::get_id());
            greeted.wait_for(3s);
            return std::shared_ptr<platform::ArpResolver>(resolver.lock());
        };
        window.start();
        MainWindow& d = *window.dialog;
        window.press(d.StartStopButton);
        QVERIFY(making->madeOn.get_future().get() != std::this_thread::get_id());
        // The window answers while the helper is awaited; the run has not taken over yet,
        // and another press starts nothing.
        QCOMPARE(d.StartStopButton->text(), QStringLiteral("Start Scan"));
        window.press(d.StartStopButton);
        making->greeting.set_value();
        QTRY_COMPARE_WITH_TIMEOUT(window.fakes.messages.informations.size(), 1, 20000);
        QTRY_VERIFY(window.runEnded());
        QCOMPARE(window.fakes.messages.informations.size(), 1);
        QCOMPARE(int(window.fakes.resolver->asked().size()), 254);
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
