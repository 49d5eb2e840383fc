// The whole sweep in the lab: the real main window with the system's services (adapters, host
// name, ARP, name lookups, settings in a temporary directory), real hosts answering and the
// lab's name server naming them. Only the finish message is recorded instead of shown, and no
// version check runs. Runs only inside the lab's client namespace (exit 77 elsewhere), with:
//   --gateway-name gateway.lab.test --host 198.51.100.7=printer
//   --host 198.51.100.8=9lives.lab.test --host 198.51.100.9 --host 198.51.100.254=router2.lab.test
//   --responder 198.51.100.30:late300 --responder 198.51.100.31:second
//   --responder 198.51.100.32:twomacs --responder 198.51.100.33:malformed
// As root the sweep takes the raw ARP path, as nobody the kernel path (docs/arp.md).
#include "results/row_compare.h"
#include "results/scan_results.h"
#include "support/lab_command.h"
#include "support/lab_window_test.h"
#include "ui/controls/address_field.h"
#include "ui/main_window.h"
#include "ui/platform/message_presenter.h"
#include "ui/results/list_header.h"
#include "ui/window_services.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <unistd.h>

using namespace trellion;
using namespace trellion::results;
using namespace trellion::shade;
using namespace trellion::ui;

namespace {

struct Row
{
    QString address, name, mac, description;
    friend bool operator==(const Row&, const Row&) = default;
};

char* toString(const Row& row)
{
    return QTest::toString(
        QString("%1 | %2 | %3 | %4").arg(row.address, row.name, row.mac, row.description));
}

QString labMac(int last)
{
    return QString("02-00-C6-33-64-%1").arg(last, 2, 16, QChar('0')).toUpper();
}

// The client's own MAC as the list writes it: upper case, dashes.
QString clientMac()
{
    QFile file("/sys/class/net/lan0/address");
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QString::fromLatin1(file.readAll().trimmed()).toUpper().replace(':', '-');
}

// Every answering machine of the lab; silent addresses (.33's broken answers and the addresses
// it announces unasked, .161 and .97, and every unused address) give no row.
QList<Row> expectedRows()
{
    return {
        {"198.51.100.1", "Gateway.lab.test", labMac(1), "This is Your Router/Modem"},
        {"198.51.100.7", "Printer", labMac(7), ""},
        {"198.51.100.8", "9lives.lab.test", labMac(8), ""},
        {"198.51.100.9", "", labMac(9), ""}, // no reverse name
        {"198.51.100.20", "Labclient", clientMac(), "This is Your Local System"},
        {"198.51.100.30", "", labMac(30), ""}, // answers 300 ms late
        {"198.51.100.31", "", labMac(31), ""}, // answers only the second request
        {"198.51.100.32", "", labMac(32), ""}, // two MACs: the first answer counts
        {"198.51.100.53", "", labMac(53), ""}, // the name server, nameless itself
        {"198.51.100.254", "Router2.lab.test", labMac(254), ""}, // not the default gateway
    };
}

// Records the messages as the shared fake does, and tells a waiting test of the finish message.
class SignallingMessages final : public ui::MessagePresenter
{
public:
    QStringList errors;
    QStringList informations;
    std::function<void()> shown;
    void showError(QWidget*, const QString& text) override { errors << text; }
    void showInformation(QWidget*, const QString& text) override
    {
        informations << text;
        if (shown) {
            shown();
        }
    }
};

// Runs a real event loop until done() holds or timeoutMs has passed; false on time-out. Unlike
// QTRY_* and qWaitFor, which sleep 10 ms between passes and so hold up every hand-over of the
// workers to the window, nothing here slows the run: the times printed are what a user sees.
// The loop ends at the next message of messages, or else when a 1 ms check finds done().
bool runUntil(SignallingMessages& messages, const std::function<bool()>& done, int timeoutMs)
{
    if (done()) {
        return true;
    }
    QEventLoop loop;
    QTimer check;
    check.setTimerType(Qt::PreciseTimer);
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done()) {
            loop.quit();
        }
    });
    check.start(1);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    messages.shown = [&] {
        if (done()) {
            loop.quit();
        }
    };
    loop.exec();
    messages.shown = nullptr;
    return done();
}

bool rootPath()
{
    return ::geteuid() == 0;
}

const char* pathName()
{
    return rootPath() ? "raw" : "kernel";
}

// The window as the user has it, with the system's services except the message boxes.
struct LabWindow
{
    SignallingMessages messages;
    QSet<QString> seenLookingUp; // rows seen red with the looking-up text
    // The run keeps the resolver while it lasts; held here to see it let go.
    std::shared_ptr<arp::ArpResolver> resolver;
    std::unique_ptr<MainWindow> dialog; // goes first: the members above outlive it

    LabWindow()
    {
        WindowServices services = testing::labWindowServices(resolver);
        services.messages = &messages;
        dialog = std::make_unique<MainWindow>(std::move(services));
    }
    bool start()
    {
        if (!dialog->initialise()) {
            return false;
        }
        // Every change of the list, as it happens: the looking-up state lasts only as long as
        // a lookup in the lab (milliseconds), too short to be caught by sampling.
        ResultsListView* list = dialog->ResultsList;
        const auto look = [this, list](const QModelIndex& from, const QModelIndex& to) {
            for (int row = from.row(); row <= to.row(); ++row) {
                const auto colors = list->drawColorsOf(row);
                if (list->itemText(row, 3) == LookingUpText && colors &&
                    colors->text == Rgb{255, 0, 0} && colors->back == Rgb{255, 255, 255}) {
                    seenLookingUp.insert(list->itemText(row, 0));
                }
            }
        };
        // A row comes in while its name is looked up, and changes when the lookup ends.
        QObject::connect(list->model(), &QAbstractItemModel::dataChanged, list, look);
        QObject::connect(list->model(), &QAbstractItemModel::rowsInserted, list,
                         [list, look](const QModelIndex&, int first, int last) {
                             look(list->model()->index(first, 0), list->model()->index(last, 0));
                         });
        dialog->show();
        return QTest::qWaitForWindowExposed(dialog.get());
    }
    QList<Row> rows() const
    {
        QList<Row> result;
        const ResultsListView& list = *dialog->ResultsList;
        for (int row = 0; row < list.itemCount(); ++row) {
            result << Row{list.itemText(row, 0), list.itemText(row, 1), list.itemText(row, 2),
                          list.itemText(row, 3)};
        }
        return result;
    }
    // The run has let go of the resolver: it has ended, down to its last call on the window.
    bool runEnded() const { return resolver.use_count() == 1; }
};

constexpr int RunTimeout = 30000; // ms; a sweep takes about 2 s

} // namespace

class TestLabSweep final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void fullSweepListsTheLab()
    {
        LabWindow window;
        QVERIFY(window.start());
        MainWindow& d = *window.dialog;
        QVERIFY(d.AutomaticRadio->isChecked());
        QCOMPARE(d.RangeStartAddress->text(), QString("198.51.100.1"));
        QCOMPARE(d.RangeEndAddress->text(), QString("198.51.100.255"));

        QElapsedTimer clock;
        clock.start();
        QTest::mouseClick(d.StartStopButton, Qt::LeftButton);
        QVERIFY(runUntil(
            window.messages, [&] { return !window.messages.informations.isEmpty(); }, RunTimeout));
        const double seconds = double(clock.nsecsElapsed()) / 1e9;
        QCOMPARE(window.messages.informations.size(), 1);
        QVERIFY(runUntil(
            window.messages, [&] { return window.runEnded(); }, RunTimeout));
        qInfo("full /24 sweep in the lab, %s path: %.2f s (Start to finish message)", pathName(),
              seconds);

        const QList<Row> expected = expectedRows();
        QCOMPARE(window.rows(), expected);
        QCOMPARE(window.messages.informations.front(), testing::finishMessage(expected.size()));
        QVERIFY(window.messages.errors.isEmpty());

        // Every row went through the looking-up state on its way.
        QSet<QString> found;
        for (const Row& row : expected) {
            found.insert(row.address);
        }
        QCOMPARE(window.seenLookingUp, found);

        // Sorted by address with the ascending arrow on the address column.
        QCOMPARE(d.ResultsList->sortState().column, 0);
        QVERIFY(d.ResultsList->sortState().ascending);
        QCOMPARE(d.ResultsList->listHeader()->sortArrow(0), std::optional(Qt::AscendingOrder));
        QCOMPARE(d.ResultsList->header()->sortIndicatorSection(), 0);
        QCOMPARE(d.ResultsList->header()->sortIndicatorOrder(), Qt::AscendingOrder);
        QCOMPARE(d.ResultsList->columnWidth(3), expected.size() >= 10 ? 163 : 180);

        QCOMPARE(d.StartStopButton->text(), QString("Start Scan"));
        QVERIFY(d.StartStopButton->isEnabled());
        QVERIFY(d.ReportButton->isEnabled());
        QVERIFY(d.CloseButton->isEnabled());
        QVERIFY(d.AutomaticRadio->isEnabled() && d.ManualRadio->isEnabled());
        QVERIFY(!d.RangeStartAddress->isEnabled() && !d.RangeEndAddress->isEnabled());
    }

    // A desktop's neighbour cache remembers hosts it talked to a while ago, present or gone. On
    // every path the list holds exactly the hosts that are there: a remembered host that has
    // left (.40, .41) is not listed from its old entry.
    void sweepMeetingStaleCacheEntriesListsOnlyHostsThatAreThere()
    {
        QVERIFY(lab::labControl({"neigh-flush"}));
        for (const char* address : {"198.51.100.1", "198.51.100.7", "198.51.100.9", "198.51.100.53",
                                    "198.51.100.40", "198.51.100.41"}) {
            QVERIFY2(lab::labControl({"neigh-stale", address}), address);
        }
        // The second-request responder counts an asker's requests over 3 s: a fresh count.
        QTest::qWait(3000);
        LabWindow window;
        QVERIFY(window.start());
        QElapsedTimer clock;
        clock.start();
        QTest::mouseClick(window.dialog->StartStopButton, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(window.messages.informations.size(), 1, RunTimeout);
        qInfo("sweep meeting stale entries, %s path: %.2f s (Start to finish message)", pathName(),
              double(clock.nsecsElapsed()) / 1e9);
        QTRY_VERIFY_WITH_TIMEOUT(window.runEnded(), RunTimeout);
        QCOMPARE(window.rows(), expectedRows());
    }

    void stopMidSweepKeepsWhatWasFound()
    {
        LabWindow window;
        QVERIFY(window.start());
        MainWindow& d = *window.dialog;
        QTest::mouseClick(d.ManualRadio, Qt::LeftButton);
        d.RangeStartAddress->setText("198.51.100.1");
        d.RangeEndAddress->setText("198.51.100.254");
        QTest::mouseClick(d.StartStopButton, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(
            d.StartStopButton->text() == "Stop Scan" && d.ResultsList->itemCount() >= 1, 10000);
        QVERIFY(!d.ManualRadio->isEnabled() && !d.RangeStartAddress->isEnabled());
        QTest::mouseClick(d.StartStopButton, Qt::LeftButton);
        QCOMPARE(d.StartStopButton->text(), QString("Stopping..."));
        QVERIFY(!d.StartStopButton->isEnabled());

        QTRY_COMPARE_WITH_TIMEOUT(window.messages.informations.size(), 1, RunTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(window.runEnded(), RunTimeout);
        const QList<Row> rows = window.rows();
        qInfo("stopped sweep, %s path: %lld of %lld rows", pathName(), qlonglong(rows.size()),
              qlonglong(expectedRows().size()));
        QVERIFY(!rows.isEmpty());
        QCOMPARE(window.messages.informations.front(), testing::finishMessage(rows.size()));
        // The rows found so far are true rows, complete, in address order. A lookup after the
        // stop is not made, so a name may be missing (the local name needs no lookup).
        const QList<Row> all = expectedRows();
        int last = -1;
        for (Row row : rows) {
            const auto at = std::find_if(all.begin(), all.end(), [&](const Row& expected) {
                return expected.address == row.address;
            });
            QVERIFY2(at != all.end(), qPrintable(row.address));
            if (row.name.isEmpty()) {
                row.name = at->name;
            }
            QCOMPARE(row, *at);
            QVERIFY(at - all.begin() > last);
            last = int(at - all.begin());
        }
        QCOMPARE(d.StartStopButton->text(), QString("Start Scan"));
        QVERIFY(d.StartStopButton->isEnabled() && d.ReportButton->isEnabled());
        QVERIFY(d.AutomaticRadio->isEnabled() && d.ManualRadio->isEnabled());
        QVERIFY(d.RangeStartAddress->isEnabled() && d.RangeEndAddress->isEnabled());
    }

    void closingMidSweepEndsPromptly()
    {
        LabWindow window;
        QVERIFY(window.start());
        QTest::mouseClick(window.dialog->StartStopButton, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(window.dialog->StartStopButton->text(), QString("Stop Scan"),
                                  10000);
        QElapsedTimer clock;
        clock.start();
        window.dialog->reject(); // Esc or the close box
        window.dialog.reset();
        QVERIFY(runUntil(
            window.messages, [&] { return window.runEnded(); }, RunTimeout));
        qInfo("closed mid-sweep, %s path: the run ended %.2f s later", pathName(),
              double(clock.nsecsElapsed()) / 1e9);
        QVERIFY(window.messages.informations.isEmpty());
        QVERIFY(window.messages.errors.isEmpty());
    }
};

int main(int argc, char* argv[])
{
    return testing::runLabWindowTest(argc, argv, testing::LabGuard::SweepsTheLab,
                                     [](const QString&) { return TestLabSweep(); });
}

#include "test_lab_sweep.moc"
