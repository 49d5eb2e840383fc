/*
 * Checks the comparison of cell texts and the sorting built on it, with a small in-memory list in
 * place of the real one. A sort call reads the cells through the RowTexts interface, records
 * column, direction and kind in the list's SortState, and returns an order of positions, or
 * nothing when the column does not sort. It moves no rows itself: the caller applies the order
 * before looking at the list. Header clicks take their direction from the state that the previous
 * sort left.
 */
#include "results/row_compare.h"

#include <QTest>
#include <vector>

using namespace trellion;
using namespace trellion::results;

namespace {

using Row = std::vector<std::string>; // address, name, MAC, description

// Rows in memory, with the sort state of their list.
class Rows final : public RowTexts
{
public:
    std::vector<Row> rows;
    SortState sort;
    std::string cellText(int position, int column) const override
    {
        return rows.at(static_cast<std::size_t>(position)).at(static_cast<std::size_t>(column));
    }
    int count() const { return static_cast<int>(rows.size()); }
    void apply(const std::vector<int>& order)
    {
        std::vector<Row> sorted;
        for (const int position : order) {
            sorted.push_back(rows.at(static_cast<std::size_t>(position)));
        }
        rows = std::move(sorted);
    }
    QStringList column(int index) const
    {
        QStringList texts;
        for (const Row& row : rows) {
            texts << QString::fromStdString(row.at(static_cast<std::size_t>(index)));
        }
        return texts;
    }
};

// The rows start unsorted in every column. Addresses differ in order as text and as numbers,
// "Beta" differs in case from its neighbours, and two names are empty, at positions 1 and 4, to
// show how ties are kept.
Rows hosts()
{
    Rows list;
    list.rows = {
        {"192.168.1.10", "gamma", "00-1A-2B-3C-4D-5E", "This is Your Router/Modem"},
        {"192.168.1.100", "", "00-1A-2B-3C-4D-01", ""},
        {"192.168.1.2", "alpha", "AA-00-00-00-00-02", "This is Your Local System"},
        {"192.168.1.9", "Beta", "0a-00-00-00-00-09", ""},
        {"10.0.0.1", "", "00-00-00-00-00-00", ""},
    };
    return list;
}

// Indexed by column, in the order of the fields of a Row. Columns from 4 on are not covered, so
// tests that use them pass SortNone directly.
const std::array<SortType, 4> ResultsKinds{SortIPAddress, SortText, SortText, SortText};

} // namespace

class TestRowCompare final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void cellOrder_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("sign");
        // As text "9" is greater than "1", which would give 1; as numbers 9 is less than 10, which
        // gives -1.
        QTest::newRow("address by number, not text") << int(SortIPAddress) << "192.168.1.9"
                                                     << "192.168.1.10" << -1;
        QTest::newRow("address first octet weighs most") << int(SortIPAddress) << "10.255.255.255"
                                                         << "192.0.0.0" << -1;
        QTest::newRow("address equal") << int(SortIPAddress) << "192.168.1.5"
                                       << "192.168.1.5" << 0;
        QTest::newRow("address unreadable sorts as all-ones") << int(SortIPAddress) << ""
                                                              << "255.255.255.254" << 1;
        // Unfolded, 'B' (0x42) would come before 'a' (0x61). The expected 1 holds only if case is
        // folded first.
        QTest::newRow("text ignores case") << int(SortText) << "Beta"
                                           << "alpha" << 1;
        QTest::newRow("text equal but for case") << int(SortText) << "PRINTER"
                                                 << "printer" << 0;
        QTest::newRow("empty text first") << int(SortText) << ""
                                          << "alpha" << -1;
        QTest::newRow("prefix first") << int(SortText) << "host"
                                      << "host1" << -1;
        // Byte-wise: '_' (0x5F) lies between the upper and lower case letters.
        QTest::newRow("text byte-wise after folding") << int(SortText) << "_x"
                                                      << "Ax" << -1;
        // The first byte, 0xC3, must be compared as unsigned: 195 is above 'z' at 122, while as a
        // signed char it would be negative and sort first.
        QTest::newRow("high bytes after ASCII") << int(SortText) << "\xc3\xa9t\xc3\xa9"
                                                << "zulu" << 1;
        QTest::newRow("not sortable") << int(SortNone) << "b"
                                      << "a" << 0;
        // The Status column by concern, not by its words.
        QTest::newRow("gateway changed before MAC changed") << int(SortStatus) << "Gateway changed"
                                                            << "MAC changed" << -1;
        QTest::newRow("new before known") << int(SortStatus) << "New"
                                          << "Known" << -1;
        QTest::newRow("known before blank") << int(SortStatus) << "Known"
                                            << "" << -1;
        QTest::newRow("status equal") << int(SortStatus) << "New"
                                      << "New" << 0;
        // The number 3 is cast to SortType and must behave like SortNone: all cells compare equal,
        // so no order arises from a kind the comparison does not know.
        QTest::newRow("unknown kind") << 3 << "b"
                                      << "a" << 0;
    }
    void cellOrder()
    {
        QFETCH(int, kind);
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, sign);
        // Compared both ways round, because a sort needs a comparison that changes its sign when
        // the cells are swapped.
        const int forward =
            compareCellTexts(a.toStdString(), b.toStdString(), static_cast<SortType>(kind));
        const int backward =
            compareCellTexts(b.toStdString(), a.toStdString(), static_cast<SortType>(kind));
        // Reduces the result to -1, 0 or 1, so that the comparison may return any positive or
        // negative number.
        QCOMPARE((forward > 0) - (forward < 0), sign);
        QCOMPARE((backward > 0) - (backward < 0), -sign);
    }

    void sortByColumn_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<bool>("ascending");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("addresses ascending")
            << 0 << true
            << QStringList{"10.0.0.1", "192.168.1.2", "192.168.1.9", "192.168.1.10",
                           "192.168.1.100"};
        QTest::newRow("addresses descending")
            << 0 << false
            << QStringList{"192.168.1.100", "192.168.1.10", "192.168.1.9", "192.168.1.2",
                           "10.0.0.1"};
        // The two empty names keep their order: the sort is stable.
        QTest::newRow("names ascending")
            << 1 << true << QStringList{"", "", "alpha", "Beta", "gamma"};
        QTest::newRow("names descending")
            << 1 << false << QStringList{"gamma", "Beta", "alpha", "", ""};
        QTest::newRow("MAC texts ascending, case ignored")
            << 2 << true
            << QStringList{"00-00-00-00-00-00", "00-1A-2B-3C-4D-01", "00-1A-2B-3C-4D-5E",
                           "0a-00-00-00-00-09", "AA-00-00-00-00-02"};
        QTest::newRow("descriptions descending")
            << 3 << false
            << QStringList{"This is Your Router/Modem", "This is Your Local System", "", "", ""};
    }
    void sortByColumn()
    {
        QFETCH(int, column);
        QFETCH(bool, ascending);
        QFETCH(QStringList, expected);
        Rows list = hosts();
        const auto order = sortRowsByColumn(
            list.sort, column, ascending, ResultsKinds.at(std::size_t(column)), list.count(), list);
        QVERIFY(order);
        list.apply(*order);
        QCOMPARE(list.column(column), expected);
        QCOMPARE(list.sort.column, column);
        QCOMPARE(list.sort.ascending, ascending);
        QCOMPARE(list.sort.kind, ResultsKinds.at(std::size_t(column)));
        if (column == 1 && ascending) {
            // Rows move whole: the empty names stay with their own addresses, in their order.
            QCOMPARE(list.column(0).mid(0, 2), (QStringList{"192.168.1.100", "10.0.0.1"}));
        }
    }

    // One direction for the whole list: after a scan's ascending sort the first click on any
    // column sorts descending, and every further click, on any column, flips it again.
    void headerClicksFlipOneDirectionAcrossColumns()
    {
        Rows list = hosts();
        // Sets the starting point, column 0 ascending, from which the first click must flip to
        // descending.
        auto order = sortRowsByColumn(list.sort, 0, true, SortIPAddress, list.count(), list);
        QVERIFY(order);
        list.apply(*order);

        struct Step
        {
            int column;
            bool ascending;
            QStringList expected;
        };
        // The directions alternate from step to step whatever the column: down, up, down, up,
        // down. Column 2 is sorted ascending on its first click because the click before it, on
        // column 0, was descending. Each step sorts the list as the previous one left it.
        const std::vector<Step> steps{
            {1, false, {"gamma", "Beta", "alpha", "", ""}},
            {1, true, {"", "", "alpha", "Beta", "gamma"}},
            {0, false, {"192.168.1.100", "192.168.1.10", "192.168.1.9", "192.168.1.2", "10.0.0.1"}},
            {2,
             true,
             {"00-00-00-00-00-00", "00-1A-2B-3C-4D-01", "00-1A-2B-3C-4D-5E", "0a-00-00-00-00-09",
              "AA-00-00-00-00-02"}},
            {0, false, {"192.168.1.100", "192.168.1.10", "192.168.1.9", "192.168.1.2", "10.0.0.1"}},
        };
        for (const Step& step : steps) {
            order = sortRowsForColumnClick(list.sort, step.column,
                                           ResultsKinds.at(std::size_t(step.column)), list.count(),
                                           list);
            QVERIFY(order);
            list.apply(*order);
            QCOMPARE(list.sort.ascending, step.ascending);
            QCOMPARE(list.sort.column, step.column);
            QCOMPARE(list.column(step.column), step.expected);
        }
    }

    void clickOnUnsortableColumnRecordsItButSortsNothing()
    {
        Rows list = hosts();
        // Only the state matters here, so the returned order is checked for presence and not
        // applied.
        QVERIFY(sortRowsByColumn(list.sort, 0, true, SortIPAddress, list.count(), list));
        QVERIFY(!sortRowsForColumnClick(list.sort, 4, SortNone, list.count(), list));
        QCOMPARE(list.sort.column, 4);
        QCOMPARE(list.sort.kind, SortNone);
        QVERIFY(list.sort.ascending); // not flipped
        // A direct sort of an unsortable column gives no order either, so callers have to test the
        // result before they use it.
        QVERIFY(!sortRowsByColumn(list.sort, 5, false, SortNone, list.count(), list));
    }

    // Each list keeps its own state: sorting or clicking one leaves another's direction and
    // column as they were.
    void listsKeepTheirOwnSortState()
    {
        Rows first = hosts();
        Rows second = hosts();
        QVERIFY(sortRowsByColumn(first.sort, 0, true, SortIPAddress, first.count(), first));
        QVERIFY(sortRowsByColumn(second.sort, 2, true, SortText, second.count(), second));
        // The click flips the first list to descending. A direction shared between the lists would
        // now show up in the second one, which is checked next.
        QVERIFY(sortRowsForColumnClick(first.sort, 1, SortText, first.count(), first));
        QCOMPARE(first.sort.column, 1);
        QVERIFY(!first.sort.ascending);
        QCOMPARE(second.sort.column, 2);
        QVERIFY(second.sort.ascending);
        QCOMPARE(second.sort.kind, SortText);
        // Flips from the second list's own ascending state. Had it taken over the descending state
        // of the first list, this click would have made it ascending.
        QVERIFY(sortRowsForColumnClick(second.sort, 0, SortIPAddress, second.count(), second));
        QVERIFY(!second.sort.ascending);
        QVERIFY(!first.sort.ascending);
    }
};

QTEST_GUILESS_MAIN(TestRowCompare)
#include "test_row_compare.moc"
