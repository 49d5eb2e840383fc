// The results list's model against what the list showed before it: the same rows, cells and
// hidden colour cells, the same order after a sort, the current row kept with its host; and
// what it adds: the optional columns, the mark and the tooltip from a row's facts.
#include "results/host_facts.h"
#include "results/result_columns.h"
#include "results/scan_results.h"
#include "ui/results/results_table_model.h"

#include <QAbstractItemModelTester>
#include <QIcon>
#include <QItemSelectionModel>
#include <QPixmap>
#include <QSignalSpy>
#include <QTest>

using namespace trellion;
using namespace trellion::results;
using namespace trellion::scan;
using results::ColumnKind;

namespace {

Ipv4 ip(const char* text)
{
    return ipv4FromText(text);
}

// Reads through data() with its default display role, as a view does. An invalid value and an
// empty text both come back as an empty string, so this cannot tell them apart.
QStringList rowTexts(const QAbstractItemModel& model, int row)
{
    QStringList texts;
    for (int column = 0; column < model.columnCount(); ++column) {
        texts << model.index(row, column).data().toString();
    }
    return texts;
}

QStringList columnTexts(const QAbstractItemModel& model, int column)
{
    QStringList texts;
    for (int row = 0; row < model.rowCount(); ++row) {
        texts << model.index(row, column).data().toString();
    }
    return texts;
}

// A plain square of 24 by 24 pixels, the same size the mark test asks for. A pixel of another
// colour must then come from something drawn over it, not from scaling.
QIcon solidIcon(Qt::GlobalColor color)
{
    QPixmap pixmap(24, 24);
    pixmap.fill(color);
    return QIcon(pixmap);
}

} // namespace

// The tests change a ScanResults and read the outcome through a model built on it, so they also
// cover how the model follows its list. The results are declared before the model in each test and
// are therefore destroyed after it.
class TestResultsTableModel final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Each step of a host's life, as the probes and the window take it, and the whole row the
    // model then answers: the four cells, the colour codes, the optional columns.
    void rowsAndHiddenCells_data()
    {
        // Selects the calls made after the host is found: 0 makes none, 1 finishes the lookup, 2
        // also removes the colours, 3 finishes the lookup and sets facts. Step 3 does not include
        // step 2, which is why its colour cells are filled.
        QTest::addColumn<int>("step");
        // Cells stand in column order: address, name, MAC, description, back colour, text colour,
        // vendor, label, first seen, status. A colour code is red + 256 * green + 65536 * blue, so
        // white is 255 + 65280 + 16711680 = 16777215 and red is 255.
        QTest::addColumn<QStringList>("cells");
        QTest::addColumn<QColor>("foreground");
        const QString looking = QString::fromUtf8(LookingUpText);
        QTest::newRow("found: red on white while the name is looked up")
            << 0 << QStringList{"198.51.100.7",
                                "",
                                "02-00-00-00-00-07",
                                looking,
                                "16777215",
                                "255",
                                "",
                                "",
                                "",
                                ""}
            << QColor(Qt::red);
        // Finishing the lookup with an empty description replaces the looking-up text, and the
        // text colour goes from red, 255, to black, 0.
        QTest::newRow("named: black on white") << 1 << QStringList{"198.51.100.7",
                                                                   "printer.lab",
                                                                   "02-00-00-00-00-07",
                                                                   "",
                                                                   "16777215",
                                                                   "0",
                                                                   "",
                                                                   "",
                                                                   "",
                                                                   ""}
                                               << QColor(Qt::black);
        QTest::newRow("no colours: empty colour cells, the view's defaults")
            << 2 << QStringList{"198.51.100.7",
                                "printer.lab",
                                "02-00-00-00-00-07",
                                "",
                                "",
                                "",
                                "",
                                "",
                                "",
                                ""}
            << QColor();
        // The expected time comes from shownTime() itself, so this row checks that the model uses
        // that text and does not fix its format.
        QTest::newRow("facts fill the optional columns, and nothing else")
            << 3
            << QStringList{"198.51.100.7",
                           "printer.lab",
                           "02-00-00-00-00-07",
                           "",
                           "16777215",
                           "0",
                           "Acme Printers",
                           "Hall printer",
                           QString::fromStdString(shownTime(1)),
                           "MAC changed"}
            << QColor(Qt::black);
    }
    void rowsAndHiddenCells()
    {
        QFETCH(int, step);
        QFETCH(QStringList, cells);
        QFETCH(QColor, foreground);

        ScanResults results;
        ui::ResultsTableModel model(results);
        // Attached while the list is still empty, so that it watches the row insertion and the
        // changes that follow, and reports a breach of the model rules as a failure of this test.
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        results.addFoundHost(ip("198.51.100.7"), "02-00-00-00-00-07");
        if (step >= 1) {
            results.finishHost(ip("198.51.100.7"), "printer.lab", "");
        }
        if (step == 2) {
            // Takes a row position, not an address as the calls around it do. The one host found
            // is at position 0.
            results.SetRowColors(0, std::nullopt);
        }
        if (step == 3) {
            HostFacts facts;
            facts.vendor = "Acme Printers";
            facts.label = "Hall printer";
            facts.firstSeen = 1;
            facts.mark = RowMark::MacChanged;
            results.setFacts(ip("198.51.100.7"), facts);
        }
        QCOMPARE(model.rowCount(), 1);
        QCOMPARE(model.columnCount(), results::ResultColumnCount);
        QCOMPARE(rowTexts(model, 0), cells);
        for (int column = 0; column < model.columnCount(); ++column) {
            const QModelIndex cell = model.index(0, column);
            // Without row colours the value converts to an invalid QColor, which equals the
            // default-constructed one in the table.
            QCOMPARE(cell.data(Qt::ForegroundRole).value<QColor>(), foreground);
            // The two colours come and go together: a valid text colour goes with a white
            // background, and no text colour with no background.
            QCOMPARE(cell.data(Qt::BackgroundRole).value<QColor>(),
                     foreground.isValid() ? QColor(Qt::white) : QColor());
            // The sort reads the same texts the list shows.
            QCOMPARE(QString::fromStdString(results.cellText(0, column)), cells.at(column));
        }
    }

    void headerCaptions()
    {
        ScanResults results;
        ui::ResultsTableModel model(results);
        QStringList captions;
        for (int column = 0; column < model.columnCount(); ++column) {
            captions << model.headerData(column, Qt::Horizontal).toString();
        }
        // The back colour stands before the text colour here and in the cells, while RowColors
        // takes the text colour first. Swapping the two columns would go unnoticed in a row
        // without colours.
        QCOMPARE(captions, (QStringList{"Host IP Address", "Host Name", "Host MAC Address",
                                        "Description", "Back Color Code", "Text Color Code",
                                        "Vendor", "Label", "First seen", "Status"}));
    }

    // Sorting the results reorders the model's rows; the current row and the selection stay
    // with their host, also while hosts are still being found.
    void sortKeepsTheCurrentRowWithItsHost()
    {
        ScanResults results;
        ui::ResultsTableModel model(results);
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        QItemSelectionModel selection(&model);
        // This order is already ascending as text, because "10" and "100" come before "2". Only a
        // comparison by number has to move the rows.
        for (const char* address : {"192.168.1.10", "192.168.1.100", "192.168.1.2"}) {
            results.addFoundHost(ip(address), "");
        }
        // Column 4 is given no sort type, which the click on it further down relies on.
        results.setColumnSortType(0, SortIPAddress);
        results.setColumnSortType(1, SortText);
        selection.setCurrentIndex(model.index(1, 0),
                                  QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        // Counts from here on, and each sort that orders rows is expected to add one. The
        // selection model keeps persistent indexes, which survive a layout change only if the
        // model moves them along with their rows; a model reset would lose them.
        QSignalSpy layouts(&model, &QAbstractItemModel::layoutChanged);

        QVERIFY(results.sortByColumn(0, true));
        QCOMPARE(columnTexts(model, 0),
                 (QStringList{"192.168.1.2", "192.168.1.10", "192.168.1.100"}));
        QCOMPARE(selection.currentIndex().data().toString(), QString("192.168.1.100"));
        QVERIFY(selection.isRowSelected(2, {}));

        // The host arrives between two sorts, so the second sort has a row that the first one
        // never placed, and the selection must still follow 192.168.1.100.
        results.addFoundHost(ip("192.168.1.1"), "");
        QVERIFY(results.sortForColumnClick(0)); // flips to descending
        QVERIFY(!results.sortState().ascending);
        QCOMPARE(columnTexts(model, 0),
                 (QStringList{"192.168.1.100", "192.168.1.10", "192.168.1.2", "192.168.1.1"}));
        QCOMPARE(selection.currentIndex().row(), 0);
        // One selected row shows that the selection moved with its host and did not spread to the
        // host added since.
        QCOMPARE(selection.selectedRows().size(), 1);
        QCOMPARE(layouts.count(), 2);

        // A column that does not sort records the click and orders nothing.
        QVERIFY(!results.sortForColumnClick(4));
        QCOMPARE(results.sortState().column, 4);
        QCOMPARE(layouts.count(), 2);

        // With the rows gone the selection model has to drop its current index too, or it would
        // point at a row that no longer exists.
        results.clear();
        QCOMPARE(model.rowCount(), 0);
        QVERIFY(!selection.currentIndex().isValid());
    }

    void markShowsInTheFirstColumnOnly_data()
    {
        // Marks travel through the table as int, and the test casts them back to RowMark.
        QTest::addColumn<int>("mark");
        QTest::addColumn<bool>("marked");
        QTest::newRow("none") << int(RowMark::None) << false;
        QTest::newRow("new") << int(RowMark::New) << true;
        QTest::newRow("other MAC") << int(RowMark::MacChanged) << true;
        QTest::newRow("gateway changed") << int(RowMark::GatewayChanged) << true;
    }
    void markShowsInTheFirstColumnOnly()
    {
        QFETCH(int, mark);
        QFETCH(bool, marked);
        ScanResults results;
        ui::ResultsTableModel model(results);
        model.setRowIcon(solidIcon(Qt::blue), QSize(24, 24));
        results.addFoundHost(ip("198.51.100.7"), "02-00-00-00-00-07");
        results.finishHost(ip("198.51.100.7"), "printer.lab", "");
        // Taken after the lookup is finished and before the facts are set, so a difference found
        // later is owed to setFacts() alone.
        const QStringList before = rowTexts(model, 0);
        HostFacts facts;
        facts.mark = static_cast<RowMark>(mark);
        facts.previousMac = "02-00-00-00-00-99";
        results.setFacts(ip("198.51.100.7"), facts);

        // The row image stays; a mark adds its badge in the lower right corner.
        const QImage shown =
            model.index(0, 0).data(Qt::DecorationRole).value<QIcon>().pixmap(24, 24).toImage();
        QCOMPARE(shown.size(), QSize(24, 24));
        // (4, 4) lies in the upper left and must stay blue under every mark. (18, 18) lies in the
        // lower right quarter, pixels 12 to 23, and differs from blue just when a badge covers it;
        // with RowMark::None both stay blue.
        QCOMPARE(shown.pixelColor(4, 4), QColor(Qt::blue));
        QCOMPARE(shown.pixelColor(18, 18) != QColor(Qt::blue), marked);
        for (int column = 1; column < model.columnCount(); ++column) {
            QVERIFY(!model.index(0, column).data(Qt::DecorationRole).isValid());
        }
        // Texts and colour codes stay; only the Status column tells the mark.
        const QStringList after = rowTexts(model, 0);
        // The first eight cells run from the address, column 0, to the label, column 7. The mark's
        // own text is compared separately through columnIndex(), so that check does not depend on
        // where the Status column stands.
        QCOMPARE(after.mid(0, 8), before.mid(0, 8));
        QCOMPARE(after.at(results::columnIndex(ColumnKind::Status)),
                 QString::fromStdString(statusText(facts)));
    }

    void toolTipTellsTheFacts()
    {
        ScanResults results;
        ui::ResultsTableModel model(results);
        results.addFoundHost(ip("198.51.100.7"), "02-00-00-00-00-07");
        // This host gets no facts and serves as the counterpart: its cells must answer an invalid
        // value, not an empty text.
        results.addFoundHost(ip("198.51.100.8"), "02-00-00-00-00-08");
        HostFacts facts;
        facts.vendor = "Acme Printers";
        facts.names = {{"mDNS", "printer.local"}};
        facts.label = "Hall printer";
        facts.mark = RowMark::New;
        results.setFacts(ip("198.51.100.7"), facts);
        const QString expected = QString::fromStdString(factsToolTip(facts));
        // The model is compared with factsToolTip() below, which would also pass if both were
        // empty. These two checks pin down that the text really names the vendor and the mark.
        QVERIFY(expected.contains("Vendor: Acme Printers"));
        QVERIFY(expected.contains("New on this network"));
        for (int column = 0; column < model.columnCount(); ++column) {
            QCOMPARE(model.index(0, column).data(Qt::ToolTipRole).toString(), expected);
            // Nothing known: no tooltip of the model's own.
            QVERIFY(!model.index(1, column).data(Qt::ToolTipRole).isValid());
        }
    }
};

// QPixmap and QIcon need a GUI application object, which the guiless main of the other tests does
// not create.
QTEST_MAIN(TestResultsTableModel)
#include "test_results_table_model.moc"
