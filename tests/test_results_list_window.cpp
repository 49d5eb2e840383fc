#include "fakes/window_fixture.h"
#include "ui/main_window.h"
#include "ui/res/resource_ids.h"
#include "ui/results/list_header.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QMimeData>
#include <QTest>

using namespace trellion;
using namespace trellion::results;
using namespace trellion::scan;
using namespace trellion::ui;

namespace {

struct Window : testing::WindowFixture
{
    Window() { started = start(); }
    bool started = false;

    ResultsListView& list() { return *dialog->ResultsList; }
    // A host as a probe reports it; its row shows in the list.
    int addRow(const QString& address, bool lookingUp = false)
    {
        ScanResults& results = dialog->results();
        const Ipv4 host = ipv4FromText(address.toStdString());
        results.addFoundHost(host, "00-1A-2B-3C-4D-5E");
        if (!lookingUp) {
            results.finishHost(host, "", "");
        }
        return results.positionOf(host);
    }
    void rightClick(int row)
    {
        QWidget* viewport = list().viewport();
        const QPoint at =
            row >= 0 ? list().rowRect(row).center() : QPoint(10, viewport->height() - 5);
        QContextMenuEvent click(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
        QCoreApplication::sendEvent(viewport, &click);
    }
};

} // namespace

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
        const QList<int> widths{140, 180, 180, 180, 0, 0};
        const QList<SortType> kinds{SortIPAddress, SortText, SortText,
                                    SortText,      SortNone, SortNone};
        // Then the optional columns, hidden until the user chooses them.
        QCOMPARE(list.columnCount(), 10);
        for (int column = 0; column < 6; ++column) {
            QCOMPARE(list.model()->headerData(column, Qt::Horizontal).toString(),
                     captions.at(column));
            QCOMPARE(list.GetColumnWidth(column), widths.at(column));
            QCOMPARE(list.GetColumnSortType(column), kinds.at(column));
        }
        QVERIFY(list.GetExtendedStyle() == (ResultsListView::Style{.infoTips = true,
                                                                   .fullRowSelect = true,
                                                                   .headerDragDrop = true}));
        QCOMPARE(list.listHeader()->sortArrow(0), std::optional(Qt::AscendingOrder));
        // Semibold; its size follows the window's cell-height rule (test_window_look).
        QCOMPARE(list.header()->font().weight(), QFont::DemiBold);
        QCOMPARE(list.iconSize(), QSize(24, 24));
        QVERIFY(list.HasSmallImageList());

        window.dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.dialog.get()));
        QCOMPARE(list.header()->height(), 28);

        const QList<QAction*> items = window.dialog->CopyMenu->actions();
        QCOMPARE(items.size(), 2);
        QCOMPARE(items.at(0)->text(), QString("Copy IP Address"));
        QCOMPARE(items.at(1)->text(), QString("Name this device…"));
        QVERIFY(!items.at(0)->icon().isNull());
        QCOMPARE(items.at(0)->icon().availableSizes().value(0), QSize(13, 13));
    }

    void rightClickOffersCopy_data()
    {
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

        QCOMPARE(window.fakes.menus.shown.size(), menusShown);
        if (menusShown) {
            QCOMPARE(window.fakes.menus.shown.at(0),
                     (QStringList{"Copy IP Address", "Name this device…"}));
        }
        QCOMPARE(window.fakes.clipboard.copies.size(), copied.isEmpty() ? 0 : 1);
        if (!copied.isEmpty()) {
            QCOMPARE(window.fakes.clipboard.copies.at(0), copied);
        }
    }

    void copyWithNoRowSelectedDoesNothing()
    {
        Window window;
        QVERIFY(window.started);
        window.addRow("192.168.1.5");
        window.dialog->CopyMenu->actions().at(0)->trigger();
        QVERIFY(window.fakes.clipboard.copies.isEmpty());
    }

    void occupiedClipboardCopiesAndReportsNothing()
    {
        Window window;
        QVERIFY(window.started);
        const int row = window.addRow("192.168.1.5");
        window.list().setCurrentIndex(window.list().model()->index(row, 0));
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
        QGuiApplication::clipboard()->setText("something else");
        QVERIFY(ui::systemClipboard().CopyTextToClipboard(nullptr, QStringLiteral("192.168.1.5")));
        QCOMPARE(QGuiApplication::clipboard()->text(), QString("192.168.1.5"));
        QCOMPARE(QGuiApplication::clipboard()->mimeData()->formats(), QStringList{"text/plain"});
    }
};

QTEST_MAIN(TestResultsListWindow)
#include "test_results_list_window.moc"
