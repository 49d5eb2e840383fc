// What a user does in the main window, on the network lab's client, done as the user does it:
// every click and key goes to a window's handle (the main window, the finish message box), so
// Qt's own hit-testing and focus decide what receives it. The window has the system's services
// (ARP, names, settings in a temporary directory, real message boxes); no version check runs.
// Runs only inside the lab (exit 77 elsewhere), with:
//   --gateway-name gateway.lab.test --host 198.51.100.7=printer --host 198.51.100.9
//   --host 198.51.100.40 --host 198.51.100.200
#include "support/lab_window_test.h"
#include "support/window_input.h"
#include "ui/controls/address_field.h"
#include "ui/main_window.h"
#include "ui/window_services.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>

using namespace trellion;
using namespace trellion::ui;
using testing::clickOn;
using testing::pressKey;
using testing::WhenShown;

namespace {

// Every address in the lab that answers: the gateway, the name server, the client itself and
// the hosts the test asked for.
const QStringList LabAddresses = {"198.51.100.1",  "198.51.100.7",  "198.51.100.9",
                                  "198.51.100.20", "198.51.100.40", "198.51.100.53",
                                  "198.51.100.200"};

constexpr int RunTimeoutMs = 30000;

struct LabUserWindow
{
    QStringList messages; // finish messages, read off the boxes the user saw
    // The run keeps the resolver while it lasts; held here to see it let go.
    std::shared_ptr<arp::ArpResolver> resolver;
    testing::StuckModalGuard guard;
    std::unique_ptr<WhenShown<QMessageBox>> answer;
    std::unique_ptr<MainWindow> dialog; // goes first: the members above outlive it

    LabUserWindow() { dialog = std::make_unique<MainWindow>(testing::labWindowServices(resolver)); }
    bool start()
    {
        if (!dialog->initialise()) {
            return false;
        }
        return testing::showActive(*dialog);
    }
    QWindow* handle() const { return dialog->windowHandle(); }
    // The next message box is read, then dismissed with a click on its OK button.
    void answerNextMessage()
    {
        answer = std::make_unique<WhenShown<QMessageBox>>(
            [this](QMessageBox& box) {
                messages << box.text();
                clickOn(box.button(QMessageBox::Ok));
            },
            RunTimeoutMs);
    }
    // The user clicks into an address field, selects what it holds and types over it.
    void typeAddress(AddressField* control, const QString& address)
    {
        clickOn(control->field(0));
        pressKey(handle(), Qt::Key_A, Qt::ControlModifier);
        testing::typeInto(handle(), address);
    }
    bool runEnded() const { return resolver.use_count() == 1; }
    QStringList addresses() const
    {
        QStringList result;
        for (int row = 0; row < dialog->ResultsList->itemCount(); ++row) {
            result << dialog->ResultsList->itemText(row, 0);
        }
        return result;
    }
};

} // namespace

class TestLabUserFlows final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void typedManualRangeIsWhatIsSwept()
    {
        LabUserWindow window;
        QVERIFY(window.start());
        MainWindow& d = *window.dialog;
        QVERIFY(d.AutomaticRadio->isChecked());

        clickOn(d.ManualRadio);
        QVERIFY(d.ManualRadio->isChecked());
        QVERIFY(d.RangeStartAddress->isEnabled() && d.RangeEndAddress->isEnabled());
        window.typeAddress(d.RangeStartAddress, "198.51.100.5");
        window.typeAddress(d.RangeEndAddress, "198.51.100.30");
        QCOMPARE(d.RangeStartAddress->text(), QString("198.51.100.5"));
        QCOMPARE(d.RangeEndAddress->text(), QString("198.51.100.30"));

        window.answerNextMessage();
        clickOn(d.StartStopButton);
        QTRY_VERIFY_WITH_TIMEOUT(window.runEnded() && !window.messages.isEmpty(), RunTimeoutMs);
        // Only the lab's machines inside the typed range: .1, .40, .53 and .200 answer too.
        const QStringList inRange = {"198.51.100.7", "198.51.100.9", "198.51.100.20"};
        QCOMPARE(window.addresses(), inRange);
        QCOMPARE(window.messages, QStringList{testing::finishMessage(inRange.size())});
        QCOMPARE(d.StartStopButton->text(), QString("Start Scan"));
    }

    void stopMidSweepKeepsTheRowsFound()
    {
        LabUserWindow window;
        QVERIFY(window.start());
        MainWindow& d = *window.dialog;
        clickOn(d.StartStopButton);
        QTRY_VERIFY_WITH_TIMEOUT(
            d.StartStopButton->text() == "Stop Scan" && d.ResultsList->itemCount() >= 1, 10000);

        window.answerNextMessage();
        clickOn(d.StartStopButton);
        QCOMPARE(d.StartStopButton->text(), QString("Stopping..."));
        QTRY_VERIFY_WITH_TIMEOUT(window.runEnded() && !window.messages.isEmpty(), RunTimeoutMs);

        const QStringList found = window.addresses();
        qInfo("stopped mid-sweep with %lld of %lld rows", qlonglong(found.size()),
              qlonglong(LabAddresses.size()));
        QVERIFY(!found.isEmpty());
        for (const QString& address : found) {
            QVERIFY2(LabAddresses.contains(address), qPrintable(address));
        }
        QCOMPARE(window.messages, QStringList{testing::finishMessage(found.size())});
        QCOMPARE(d.StartStopButton->text(), QString("Start Scan"));
        QVERIFY(d.StartStopButton->isEnabled());
    }

    void closingMidSweepEndsTheWindowAtOnce_data()
    {
        QTest::addColumn<QString>("way");
        QTest::newRow("Esc") << "Esc";
        QTest::newRow("close box") << "close box";
    }
    void closingMidSweepEndsTheWindowAtOnce()
    {
        QFETCH(QString, way);
        LabUserWindow window;
        QVERIFY(window.start());
        MainWindow& d = *window.dialog;
        clickOn(d.StartStopButton);
        QTRY_COMPARE_WITH_TIMEOUT(d.StartStopButton->text(), QString("Stop Scan"), 10000);
        // The Close button is off while a sweep runs: a click on it changes nothing.
        QVERIFY(!d.CloseButton->isEnabled());
        clickOn(d.CloseButton);
        QVERIFY(d.isVisible());

        // A finish message after the close would be caught here.
        window.answerNextMessage();
        QElapsedTimer clock;
        clock.start();
        if (way == "Esc") {
            pressKey(window.handle(), Qt::Key_Escape);
        } else {
            window.handle()->close(); // the window system's close request, as from the close box
        }
        QVERIFY(!d.isVisible());
        QCOMPARE(d.result(), int(QDialog::Rejected));
        const double closedMs = double(clock.nsecsElapsed()) / 1e6;
        QTRY_VERIFY_WITH_TIMEOUT(window.runEnded(), RunTimeoutMs);
        qInfo("closed mid-sweep (%s): window gone after %.1f ms, the run let go after %.2f s",
              qPrintable(way), closedMs, double(clock.nsecsElapsed()) / 1e9);
        // Nothing reached the closed window: no finish message was shown.
        QVERIFY(QApplication::activeModalWidget() == nullptr);
        QVERIFY(window.messages.isEmpty());
    }
};

int main(int argc, char* argv[])
{
    return testing::runLabWindowTest(argc, argv, testing::LabGuard::SweepsTheLab,
                                     [](const QString&) { return TestLabUserFlows(); });
}

#include "test_lab_user_flows.moc"
