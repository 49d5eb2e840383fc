/*
 * Drives the results list of a main window through right-clicks, menu choices and column sorts,
 * and checks what the user would see or get. Each window test builds its own Window, puts rows in
 * through the scan results, selects a row if needed, tells the fake menu what to choose and then
 * clicks. The click is handled before the call returns, so the fakes must be set up first and can
 * be read straight after. Naming tests also prepare a real store file, apart from the facts shown
 * in the rows. The last test uses Qt's own clipboard instead of the fake.
 */
#include "devices/device_store.h"
#include "fakes/window_fixture.h"
#include "results/result_columns.h"
#include "support/window_input.h"
#include "ui/main_window.h"
#include "ui/res/resource_ids.h"
#include "ui/results/list_header.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QFile>
#include <QGuiApplication>
#include <QInputDialog>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>

using namespace trellion;
using namespace trellion::results;
using namespace trellion::scan;
using namespace trellion::ui;

namespace {

// The MAC of every row addRow makes, so a store file holding it knows the device of any row here,
// whatever the row's address.
constexpr char RowMac[] = "00-1A-2B-3C-4D-5E";

// A constructor has no way to fail a test, so the outcome of start() is kept in started; tests
// check it before they touch the list.
struct Window : testing::WindowFixture
{
    // storePath: where the window records its sweeps (nowhere when empty).
    explicit Window(const QString& storePath = {})
    {
        // Set before start() so that the window starts with the recorder settings in place; an
        // empty path leaves the fixture's own setting alone.
        if (!storePath.isEmpty()) {
            fakes.recording = recording::RecorderSettings{storePath.toStdString(), {}, {}};
        }
        started = start();
    }
    bool started = false;

    ResultsListView& list() { return *dialog->ResultsList; }
    // A host as a probe reports it; its row shows in the list.
    int addRow(const QString& address, bool lookingUp = false)
    {
        // Goes through the results, not the view, as a scan would. With lookingUp the host is
        // never finished, so its row stays in the state of a pending name lookup. The row number
        // is asked for at the end instead of being counted, so callers need not assume where the
        // host was placed.
        ScanResults& results = dialog->results();
        const Ipv4 host = ipv4FromText(address.toStdString());
        results.addFoundHost(host, RowMac);
        if (!lookingUp) {
            results.finishHost(host, "", "");
        }
        return results.positionOf(host);
    }
    // A row as a recorded sweep leaves it: the store has seen its device.
    int addRecordedRow(const QString& address)
    {
        const int row = addRow(address);
        // Only the row's facts are set; no store file is written. A row can therefore look
        // recorded while the file lacks its device or does not exist, which the naming tests rely
        // on. Equal first and last times describe a device seen once.
        HostFacts facts;
        facts.firstSeen = 1'765'000'000;
        facts.lastSeen = facts.firstSeen;
        dialog->results().setFacts(ipv4FromText(address.toStdString()), facts);
        return row;
    }
    // Sends only the context menu event, with no mouse press before it, so the click itself
    // selects nothing and tests set the current index themselves. A negative row clicks 10 pixels
    // from the left and 5 above the bottom edge of the viewport.
    void rightClick(int row)
    {
        QWidget* viewport = list().viewport();
        const QPoint at =
            row >= 0 ? list().rowRect(row).center() : QPoint(10, viewport->height() - 5);
        QContextMenuEvent click(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
        QCoreApplication::sendEvent(viewport, &click);
    }
};

// A device store file of the test's own.
struct StoreFile
{
    // Deletes the directory and the store in it when it goes out of scope. Tests declare the
    // StoreFile before the Window, so the window is destroyed first and never outlives its file.
    QTemporaryDir dir;
    QString path() const { return dir.filePath("devices.sqlite"); }
    // A store that has recorded one sweep with these devices.
    bool holding(const std::vector<std::string>& macs) const
    {
        // The result holds either a store or something else; get_if gives null for the latter and
        // the caller's QVERIFY then fails. The store is owned by this local, so it is closed on
        // return, before a window opens the same file.
        auto opened = devices::DeviceStore::open(path().toStdString());
        auto* store = std::get_if<std::unique_ptr<devices::DeviceStore>>(&opened);
        if (store == nullptr) {
            return false;
        }
        devices::SweepRecord sweep;
        sweep.started = 1'765'000'000;
        sweep.first = ipv4FromText("192.168.1.1");
        sweep.last = ipv4FromText("192.168.1.254");
        sweep.path = "raw";
        int host = 5;
        for (const std::string& mac : macs) {
            sweep::SweptHost swept;
            swept.address = ipv4FromText("192.168.1." + std::to_string(host++));
            swept.mac = *parseMac(mac);
            sweep.hosts.push_back(swept);
        }
        return std::holds_alternative<devices::RecordedSweep>((*store)->record(sweep));
    }
    bool holdingText(const QByteArray& text) const
    {
        QFile file(path());
        // A short or failed write counts as failure too, since write() returns the number of bytes
        // taken, or -1.
        return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
    }
};

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data first fills the table for
// its namesake, which then runs once per table row. Every window test makes a new Window, so no
// rows, menus or messages carry over.
class TestResultsListWindow final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void resultsListIsSetUpAtStartup()
    {
        Window window;
        QVERIFY(window.started);
        ResultsListView& list = window.list();
        const QStringList captions{"Host IP Address", "Host Name",       "Host MAC Address",
                                   "Description",     "Back Color Code", "Text Color Code"};
        // The two colour code columns exist but have no width, so they take no space on screen;
        // they also have no sort type.
        const QList<int> widths{140, 180, 180, 180, 0, 0};
        const QList<SortType> kinds{SortIPAddress, SortText, SortText,
                                    SortText,      SortNone, SortNone};
        // Then the optional columns, hidden until the user chooses them.
        QCOMPARE(list.columnCount(), 10);
        for (int column = 0; column < 6; ++column) {
            QCOMPARE(list.model()->headerData(column, Qt::Horizontal).toString(),
                     captions.at(column));
            QCOMPARE(list.columnWidth(column), widths.at(column));
            QCOMPARE(list.columnSortType(column), kinds.at(column));
        }
        QVERIFY(list.allColumnsShowFocus());
        // Qt has a separate switch for moving the first section, so a movable header alone would
        // not prove that the address column can be dragged.
        QVERIFY(list.header()->sectionsMovable() && list.header()->isFirstSectionMovable());
        QCOMPARE(list.listHeader()->sortArrow(0), std::optional(Qt::AscendingOrder));
        // Semibold; its size follows the window's cell-height rule (test_window_look).
        QCOMPARE(list.header()->font().weight(), QFont::DemiBold);
        QCOMPARE(list.iconSize(), QSize(24, 24));
        QVERIFY(list.hasRowImage());

        // The height is measured only once the window is exposed, when the header has its final
        // layout.
        window.dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.dialog.get()));
        QCOMPARE(list.header()->height(), 28);

        const QList<QAction*> items = window.dialog->CopyMenu->actions();
        QCOMPARE(items.size(), 3);
        QCOMPARE(items.at(0)->text(), QString("Copy IP Address"));
        QCOMPARE(items.at(1)->text(), QString("Name this device…"));
        QCOMPARE(items.at(2)->text(), QString("Show All Devices…"));
        QVERIFY(!items.at(0)->icon().isNull());
        // value(0) yields an invalid size if the icon has none, so the comparison fails instead of
        // reading past the end of the list.
        QCOMPARE(items.at(0)->icon().availableSizes().value(0), QSize(13, 13));
    }

    void rightClickOffersCopy_data()
    {
        // An empty choose stands for a menu closed without a choice, and an empty copied means
        // that nothing may reach the clipboard.
        QTest::addColumn<bool>("selectRow");
        QTest::addColumn<bool>("lookingUp");
        QTest::addColumn<QString>("choose");
        QTest::addColumn<int>("menusShown");
        QTest::addColumn<QByteArray>("copied");
        QTest::newRow("no row selected: no menu")
            << false << false << QString() << 0 << QByteArray();
        QTest::newRow("copy the selected row's address")
            << true << false << "Copy IP Address" << 1 << QByteArray("192.168.1.5");
        QTest::newRow("a row still looking up its name")
            << true << true << "Copy IP Address" << 1 << QByteArray("192.168.1.5");
        QTest::newRow("menu dismissed") << true << false << QString() << 1 << QByteArray();
    }
    void rightClickOffersCopy()
    {
        QFETCH(bool, selectRow);
        QFETCH(bool, lookingUp);
        QFETCH(QString, choose);
        QFETCH(int, menusShown);
        QFETCH(QByteArray, copied);

        Window window;
        QVERIFY(window.started);
        window.addRow("192.168.1.2");
        const int row = window.addRow("192.168.1.5", lookingUp);
        if (selectRow) {
            window.list().setCurrentIndex(window.list().model()->index(row, 0));
        }
        window.fakes.menus.choose = choose;
        window.rightClick(row);

        // A mismatch leaves the test here, so the at(0) below is reached only when a menu was
        // recorded.
        QCOMPARE(window.fakes.menus.shown.size(), menusShown);
        if (menusShown) {
            QCOMPARE(window.fakes.menus.shown.at(0),
                     (QStringList{"Copy IP Address", "Name this device…", "Show All Devices…"}));
        }
        QCOMPARE(window.fakes.clipboard.copies.size(), copied.isEmpty() ? 0 : 1);
        if (!copied.isEmpty()) {
            QCOMPARE(window.fakes.clipboard.copies.at(0), copied);
        }
    }

    // "Name this device…" is offered, greyed out, unless the store has recorded the row's
    // device and is not known to be unusable.
    void nameThisDeviceIsOfferedForRecordedDevicesOnly_data()
    {
        QTest::addColumn<bool>("store");
        QTest::addColumn<bool>("recorded");
        QTest::addColumn<bool>("storeProblemTold");
        QTest::addColumn<bool>("offered");
        QTest::newRow("recorded device") << true << true << false << true;
        QTest::newRow("a row the running sweep found") << true << false << false << false;
        QTest::newRow("no device store") << false << true << false << false;
        QTest::newRow("the store was said to be unusable") << true << true << true << false;
    }
    void nameThisDeviceIsOfferedForRecordedDevicesOnly()
    {
        QFETCH(bool, store);
        QFETCH(bool, recorded);
        QFETCH(bool, storeProblemTold);
        QFETCH(bool, offered);
        StoreFile file;
        // The file holds the device in every case, even "no device store"; there the window is
        // simply not given the path. What differs between cases is then the window's setting, the
        // row's facts or the reported problem.
        QVERIFY(file.holding({RowMac}));
        Window window(store ? file.path() : QString());
        QVERIFY(window.started);
        // This row always has recorded facts and the same MAC as the clicked one. In the case of a
        // row the running sweep found, the item must still be greyed, so it has to follow the
        // selected row's own facts.
        window.addRecordedRow("192.168.1.2");
        const int row =
            recorded ? window.addRecordedRow("192.168.1.5") : window.addRow("192.168.1.5");
        if (storeProblemTold) {
            // Accounts for the single error expected at the end; naming itself must add none.
            window.dialog->tellStoreProblem("The device store is full.");
        }
        window.list().setCurrentIndex(window.list().model()->index(row, 0));
        // Chosen where it is offered: the label is asked, and not given here.
        bool asked = false;
        // The label dialog opens and closes inside rightClick, so the guard and the handler that
        // presses Escape have to exist before the click.
        const testing::StuckModalGuard guard;
        const testing::WhenShown<QInputDialog> cancel([&asked](QInputDialog& input) {
            asked = true;
            testing::pressKey(input.windowHandle(), Qt::Key_Escape);
        });
        window.fakes.menus.choose = "Name this device…";
        window.rightClick(row);

        QCOMPARE(window.fakes.menus.shown.size(), 1);
        QCOMPARE(window.fakes.menus.shown.at(0),
                 (QStringList{"Copy IP Address", "Name this device…", "Show All Devices…"}));
        QCOMPARE(window.fakes.menus.disabled.at(0),
                 offered ? QStringList() : QStringList{"Name this device…"});
        QCOMPARE(asked, offered);
        QCOMPARE(window.fakes.messages.errors.size(), storeProblemTold ? 1 : 0);
        QVERIFY(window.fakes.messages.informations.isEmpty());
    }

    // The store is asked before the label: a label typed for a device the store cannot take
    // would be lost.
    void namingAsksTheStoreBeforeTheLabel_data()
    {
        // storeHolds picks the file's contents. error and information are parts of the expected
        // message, and an empty one means no message of that kind may appear.
        QTest::addColumn<QString>("storeHolds");
        QTest::addColumn<bool>("asked");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("information");
        QTest::newRow("the device") << "device" << true << QString() << QString();
        QTest::newRow("other devices only") << "others" << false << QString()
                                            << "The device 00-1A-2B-3C-4D-5E is not in the "
                                               "device store";
        QTest::newRow("no store file") << "nothing" << false << QString()
                                       << "The device 00-1A-2B-3C-4D-5E is not in the device "
                                          "store";
        QTest::newRow("a file that is no store")
            << "text" << false << "is not an SQLite database" << QString();
    }
    void namingAsksTheStoreBeforeTheLabel()
    {
        QFETCH(QString, storeHolds);
        QFETCH(bool, asked);
        QFETCH(QString, error);
        QFETCH(QString, information);
        StoreFile file;
        if (storeHolds == "device") {
            QVERIFY(file.holding({"02-00-00-00-00-01", RowMac}));
        } else if (storeHolds == "others") {
            QVERIFY(file.holding({"02-00-00-00-00-01"}));
        } else if (storeHolds == "text") {
            QVERIFY(file.holdingText("not a device store\n"));
        }
        Window window(file.path());
        QVERIFY(window.started);
        // Recorded facts keep the menu item enabled in all four cases, so the outcome depends on
        // the store file alone.
        const int row = window.addRecordedRow("192.168.1.5");
        window.list().setCurrentIndex(window.list().model()->index(row, 0));
        bool shown = false;
        const testing::StuckModalGuard guard;
        const testing::WhenShown<QInputDialog> cancel([&shown](QInputDialog& input) {
            shown = true;
            testing::pressKey(input.windowHandle(), Qt::Key_Escape);
        });
        window.fakes.menus.choose = "Name this device…";
        window.rightClick(row);

        QCOMPARE(shown, asked);
        const QStringList& errors = window.fakes.messages.errors;
        const QStringList& informations = window.fakes.messages.informations;
        QCOMPARE(errors.size(), error.isEmpty() ? 0 : 1);
        // The count was checked just before, so at(0) exists whenever a text is expected. The
        // joined messages are printed on failure to show what came instead.
        QVERIFY2(error.isEmpty() || errors.at(0).contains(error), qPrintable(errors.join('|')));
        QCOMPARE(informations.size(), information.isEmpty() ? 0 : 1);
        QVERIFY2(information.isEmpty() || informations.at(0).startsWith(information),
                 qPrintable(informations.join('|')));
    }

    // Most concerning first when ascending: a gateway answered by another MAC, a changed MAC,
    // a new device, a known one, then rows the store knows nothing of.
    void statusColumnSortsByConcern()
    {
        Window window;
        QVERIFY(window.started);
        // A known device without a mark reads "Known" in the column, an unknown one without a mark
        // reads as empty; the mark alone cannot tell them apart.
        const auto factsWith = [](RowMark mark, bool known) {
            HostFacts facts;
            facts.mark = mark;
            if (known) {
                facts.firstSeen = 1'765'000'000;
                facts.seenBefore = true;
            }
            return facts;
        };
        // Added in an order that differs from the sorted one, so the sort has to move rows.
        // Ascending gives .6, .5, .4, .3, .7, .2, which puts the two known devices at positions 3
        // and 4.
        const std::vector<std::pair<const char*, HostFacts>> rows{
            {"192.168.1.2", factsWith(RowMark::None, false)},
            {"192.168.1.3", factsWith(RowMark::None, true)},
            {"192.168.1.4", factsWith(RowMark::New, true)},
            {"192.168.1.5", factsWith(RowMark::MacChanged, true)},
            {"192.168.1.6", factsWith(RowMark::GatewayChanged, true)},
            {"192.168.1.7", factsWith(RowMark::None, true)},
        };
        for (const auto& [address, facts] : rows) {
            window.addRow(address);
            window.dialog->results().setFacts(ipv4FromText(address), facts);
        }
        const int status = columnIndex(ColumnKind::Status);
        ResultsListView& list = window.list();
        QVERIFY(list.SortByColumn(status, true));
        const QStringList mostConcerningFirst{"Gateway changed", "MAC changed", "New",
                                              "Known",           "Known",       ""};
        QCOMPARE(window.column(status), mostConcerningFirst);
        // Equal ones keep their order: the address sort before.
        QCOMPARE(window.column(0).mid(3, 2), (QStringList{"192.168.1.3", "192.168.1.7"}));
        // Descending is the exact reverse by text; the two "Known" entries read alike, so their
        // order between themselves is not checked here.
        QVERIFY(list.SortByColumn(status, false));
        QCOMPARE(window.column(status),
                 QStringList(mostConcerningFirst.rbegin(), mostConcerningFirst.rend()));
    }

    void copyWithNoRowSelectedDoesNothing()
    {
        Window window;
        QVERIFY(window.started);
        window.addRow("192.168.1.5");
        // Triggered directly, because a right-click with no row selected shows no menu to choose
        // from. The action has to cope with the missing selection by itself.
        window.dialog->CopyMenu->actions().at(0)->trigger();
        QVERIFY(window.fakes.clipboard.copies.isEmpty());
    }

    void occupiedClipboardCopiesAndReportsNothing()
    {
        Window window;
        QVERIFY(window.started);
        const int row = window.addRow("192.168.1.5");
        window.list().setCurrentIndex(window.list().model()->index(row, 0));
        // The menu still appears and the choice is made, but the copy fails; the checks below
        // require that this stays silent, with neither an error nor an information message.
        window.fakes.clipboard.occupied = true;
        window.fakes.menus.choose = "Copy IP Address";
        window.rightClick(row);
        QCOMPARE(window.fakes.menus.shown.size(), 1);
        QVERIFY(window.fakes.clipboard.copies.isEmpty());
        QVERIFY(window.fakes.messages.errors.isEmpty());
        QVERIFY(window.fakes.messages.informations.isEmpty());
    }

    void systemClipboardHoldsThePlainTextOnly()
    {
        // Other text goes in first, so a copy that did nothing could not pass on leftovers. This
        // replaces whatever the application's clipboard held before.
        QGuiApplication::clipboard()->setText("something else");
        QVERIFY(ui::systemClipboard().CopyTextToClipboard(nullptr, QStringLiteral("192.168.1.5")));
        QCOMPARE(QGuiApplication::clipboard()->text(), QString("192.168.1.5"));
        QCOMPARE(QGuiApplication::clipboard()->mimeData()->formats(), QStringList{"text/plain"});
    }
};

// Supplies main() and the application object that the windows and the clipboard need. The moc file
// is included below because the Q_OBJECT class is defined in this source file, not in a header.
QTEST_MAIN(TestResultsListWindow)
#include "test_results_list_window.moc"
