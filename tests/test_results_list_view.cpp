/*
 * Drives a real results list on screen and checks its columns, colours, row images, sorting,
 * header arrows, scrolling and tooltips. The fixture joins a list to its own scan results: tests
 * change the results or act on the header, then read the list back as cell text or as pixels of a
 * grabbed image. Sorting runs the other way, since a sort of the list orders the results
 * themselves and the rows follow. Grabbed images and header clicks need the window shown first.
 * One test feeds the results from many threads through the channel while headers are clicked.
 */
#include "results/channel_results_sink.h"
#include "results/host_facts.h"
#include "results/result_columns.h"
#include "results/scan_results.h"
#include "results/ui_channel.h"
#include "support/results_checks.h"
#include "ui/res/image_loader.h"
#include "ui/res/resource_ids.h"
#include "ui/results/list_header.h"
#include "ui/results/results_list_view.h"
#include "ui/results/results_table_model.h"

#include <QApplication>
#include <QHelpEvent>
#include <QMenu>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleFactory>
#include <QTest>
#include <QToolTip>
#include <atomic>
#include <mutex>
#include <thread>

using namespace trellion;
using namespace trellion::results;
using namespace trellion::scan;
using namespace trellion::shade;
using namespace trellion::ui;

// Lets the optional colours be a column of the rowColours() table; the macro has to stand outside
// any namespace.
Q_DECLARE_METATYPE(std::optional<trellion::results::RowColors>)

namespace {

const QColor DefaultBase(200, 220, 255); // the list's own background, unlike any row colour

// A list of its own results, set up as the main window sets up its results list.
struct ResultsLikeList
{
    // Declared before the list, so it is destroyed after the list that shows it.
    ScanResults results;
    ResultsListView list;
    QIcon logo{ui::resourcePath(ui::IconRow)};

    explicit ResultsLikeList(bool visualStyles = true)
    {
        // The list asks this to decide who draws the sort arrow: true leaves it to the style,
        // false makes the list draw its own bitmap.
        list.setVisualStylesTest([visualStyles] { return visualStyles; });
        list.resize(760, 300);
        QPalette palette = list.palette();
        palette.setColor(QPalette::Base, DefaultBase);
        palette.setColor(QPalette::Text, Qt::black);
        list.setPalette(palette);
        list.showResults(results);
        list.setAllColumnsShowFocus(true);
        list.header()->setSectionsMovable(true);
        list.header()->setFirstSectionMovable(true);
        // With the 180 of each of the next three columns this makes 680 of the list's 760 pixels,
        // so free space remains to the right of the last shown column.
        list.setColumnWidth(0, 140);
        for (const int column : {1, 2, 3}) {
            list.setColumnWidth(column, 180);
        }
        list.SetHeaderHeight(28);
        list.EnableRowColors();
        list.SetColumnSortType(0, SortIPAddress);
        for (const int column : {1, 2, 3}) {
            list.SetColumnSortType(column, SortText);
        }
        list.ShowSortIndicator(0, true);
        list.SetToolTipText("Right click here to copy the IP Address");
        list.setRowImage(logo, QSize(24, 24));
    }

    // A host with its name, drawn in the list's default colours.
    int add(const QString& address, const QString& name = {}, const QString& mac = {})
    {
        const Ipv4 host = ipv4FromText(address.toStdString());
        results.addFoundHost(host, mac.toStdString());
        results.finishHost(host, name.toStdString(), "");
        const int row = results.positionOf(host);
        // Has to follow finishHost(), which leaves the row black on white; without this the row
        // would not be drawn in the list's defaults.
        results.SetRowColors(row, std::nullopt);
        return row;
    }
    // Chosen so that different orders give different results: the addresses sort differently as
    // numbers and as text, the names mix upper and lower case, one name is empty, and one MAC is
    // in small letters.
    void addHosts()
    {
        add("192.168.1.10", "gamma", "00-1A-2B-3C-4D-5E");
        add("192.168.1.100", "", "00-1A-2B-3C-4D-01");
        add("192.168.1.2", "alpha", "AA-00-00-00-00-02");
        add("192.168.1.9", "Beta", "0a-00-00-00-00-09");
    }
    QStringList column(int index) const
    {
        QStringList texts;
        for (int row = 0; row < list.itemCount(); ++row) {
            texts << list.itemText(row, index);
        }
        return texts;
    }
    void clickHeader(int column)
    {
        QHeaderView* header = list.header();
        // Twenty pixels in from the section's left edge keeps the click off the divider, where it
        // would be taken for a resize.
        const QPoint at(header->sectionViewportPosition(column) + 20, header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
    }
    bool show()
    {
        list.show();
        // Positions and grabbed images are only meaningful once the window is laid out, so this
        // waits and tells whether it was exposed.
        return QTest::qWaitForWindowExposed(&list);
    }
    // Where a row lies in an image of the whole list.
    QRect rowRect(int row) const
    {
        // The list's rowRect() counts from the viewport, while grab() also takes in the frame and
        // the header above it.
        return list.rowRect(row).translated(list.viewport()->mapTo(&list, QPoint(0, 0)));
    }
    int sectionsWithSortArrows() const
    {
        int arrows = 0;
        for (int section = 0; section < list.header()->count(); ++section) {
            arrows += list.listHeader()->sortArrow(section).has_value();
        }
        return arrows;
    }
    void select(int row) { list.setCurrentIndex(list.model()->index(row, 0)); }
};

// Where the needle's opaque pixels lie in the haystack, within the area; nothing when nowhere.
std::optional<QPoint> findImage(const QImage& haystack, const QImage& needle, const QRect& area)
{
    // bottom() and right() of a QRect name the last pixel inside, hence the + 1: a needle 24 high
    // in a row 28 high is tried at 28 - 24 + 1 = 5 heights.
    for (int y = area.top(); y + needle.height() <= area.bottom() + 1; ++y) {
        for (int x = area.left(); x + needle.width() <= area.right() + 1; ++x) {
            bool same = true;
            for (int ny = 0; same && ny < needle.height(); ++ny) {
                for (int nx = 0; same && nx < needle.width(); ++nx) {
                    const QRgb want = needle.pixel(nx, ny);
                    // Pixels not fully opaque take on some of the row's colour when drawn, so they
                    // are left out; the alpha byte is masked off for the others.
                    if (qAlpha(want) == 255) {
                        same = (haystack.pixel(x + nx, y + ny) & 0xFFFFFF) == (want & 0xFFFFFF);
                    }
                }
            }
            if (same) {
                return QPoint(x, y);
            }
        }
    }
    return std::nullopt;
}

bool containsImageAt(const QImage& haystack, const QImage& needle, const QRect& area)
{
    return findImage(haystack, needle, area).has_value();
}

// Which way the sort arrow drawn in the area points, from the pixels that differ clearly from
// the same header without an arrow: a triangle's widest row is its base, at the bottom of one
// pointing up. Nothing when there is no arrow or no base.
std::optional<Qt::ArrowType> arrowDirection(const QImage& with, const QImage& without,
                                            const QRect& area)
{
    std::vector<int> widths;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        // Starts with left beyond right, so a row without differing pixels stays recognisable and
        // adds no width.
        int left = area.right() + 1;
        int right = area.left() - 1;
        for (int x = area.left(); x <= area.right(); ++x) {
            // A difference of 40 grey levels or less is taken for shading, not for the arrow.
            if (std::abs(qGray(with.pixel(x, y)) - qGray(without.pixel(x, y))) > 40) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
        if (right >= left) {
            widths.push_back(right - left + 1);
        }
    }
    // Rows of 1, 3, 5 and 7 pixels mean up, the reverse means down; fewer than three rows, or
    // first and last rows equally wide, tell no direction.
    if (widths.size() < 3 || widths.front() == widths.back()) {
        return std::nullopt;
    }
    return widths.back() > widths.front() ? Qt::UpArrow : Qt::DownArrow;
}

// The limits leave room for smoothed text: pure red passes, black fails on its red part, and the
// list's base of 200, 220, 255 fails on green and blue.
bool hasReddishPixel(const QImage& image, const QRect& area)
{
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.red() > 150 && c.green() < 110 && c.blue() < 110) {
                return true;
            }
        }
    }
    return false;
}

} // namespace

class TestResultsListView final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void colorColumnsAreAppendedHiddenAndRefuseWidths()
    {
        ResultsLikeList fixture;
        ResultsListView& list = fixture.list;
        QVERIFY(fixture.show());
        // Four data columns, two for the colours and four optional ones.
        QCOMPARE(list.columnCount(), 10); // the colour cells, then the optional columns
        QCOMPARE(list.backColorColumn(), 4);
        QCOMPARE(list.textColorColumn(), 5);
        QCOMPARE(list.model()->headerData(4, Qt::Horizontal).toString(),
                 QString("Back Color Code"));
        QCOMPARE(list.model()->headerData(5, Qt::Horizontal).toString(),
                 QString("Text Color Code"));
        list.EnableRowColors(); // a second call adds nothing
        QCOMPARE(list.columnCount(), 10);
        QVERIFY(list.header()->isSectionHidden(4) && list.header()->isSectionHidden(5));

        // Both ways to set a width are tried, through the list and straight through its header,
        // since either could bring the hidden column back.
        for (const int column : {4, 5}) {
            list.setColumnWidth(column, 60);
            list.header()->resizeSection(column, 60);
            QCOMPARE(list.columnWidth(column), 0);
        }
        list.setColumnWidth(3, 163);
        QCOMPARE(list.columnWidth(3), 163);

        // A drag on the divider after the last visible column resizes that column only; the
        // list is wider than its columns, yet the last one does not stretch either.
        QHeaderView* header = list.header();
        // The last pixel inside column 3, where the header takes a press for a grab of the
        // divider. Dragging it 40 to the right turns 163 into 203.
        const int divider = header->sectionViewportPosition(3) + header->sectionSize(3) - 1;
        const int y = header->height() / 2;
        QTest::mousePress(header->viewport(), Qt::LeftButton, {}, QPoint(divider, y));
        QTest::mouseMove(header->viewport(), QPoint(divider + 40, y));
        QTest::mouseRelease(header->viewport(), Qt::LeftButton, {}, QPoint(divider + 40, y));
        QCOMPARE(list.columnWidth(3), 203);
        QCOMPARE(list.columnWidth(4), 0);
        QCOMPARE(list.columnWidth(5), 0);
    }

    void headerKeepsItsHeightWhateverItsFont()
    {
        QFont large = QApplication::font();
        large.setPixelSize(40);

        // A plain list with the same font is measured first: unless its header outgrows 28 pixels,
        // the fixed height below would prove nothing.
        ScanResults none;
        ResultsListView plain;
        plain.showResults(none);
        plain.header()->setFont(large);
        plain.show();
        QVERIFY(QTest::qWaitForWindowExposed(&plain));
        QVERIFY(plain.header()->height() > 28); // the font would make it grow

        ResultsLikeList fixture;
        fixture.list.header()->setFont(large);
        QVERIFY(fixture.show());
        QCOMPARE(fixture.list.header()->height(), 28);
        // The rows have to begin directly under the header, without a gap or an overlap, also
        // after the height changes on a shown list.
        QCOMPARE(fixture.list.viewport()->geometry().top(),
                 fixture.list.header()->geometry().bottom() + 1);

        fixture.list.SetHeaderHeight(36);
        QCOMPARE(fixture.list.header()->height(), 36);
        QCOMPARE(fixture.list.viewport()->geometry().top(),
                 fixture.list.header()->geometry().bottom() + 1);
    }

    void rowColours_data()
    {
        QTest::addColumn<std::optional<RowColors>>("colors");
        QTest::addColumn<QString>("textCell");
        QTest::addColumn<QString>("backCell");
        QTest::addColumn<QColor>("background");
        QTest::addColumn<bool>("redText");
        const Rgb white{255, 255, 255};
        // The cells hold red + 256 * green + 65536 * blue, so red is 255 and white is 255 + 65280
        // + 16711680 = 16777215.
        QTest::newRow("red on white") << std::optional(RowColors{Rgb{255, 0, 0}, white}) << "255"
                                      << "16777215" << QColor(Qt::white) << true;
        QTest::newRow("black on white") << std::optional(RowColors{Rgb{0, 0, 0}, white}) << "0"
                                        << "16777215" << QColor(Qt::white) << false;
        // Without colours both cells are empty, not "0", which would mean black.
        QTest::newRow("no colours return to the defaults") << std::optional<RowColors>() << ""
                                                           << "" << DefaultBase << false;
    }
    void rowColours()
    {
        QFETCH(std::optional<RowColors>, colors);
        QFETCH(QString, textCell);
        QFETCH(QString, backCell);
        QFETCH(QColor, background);
        QFETCH(bool, redText);

        ResultsLikeList fixture;
        ResultsListView& list = fixture.list;
        fixture.add("192.168.1.5", "Printer", "00-1A-2B-3C-4D-5E");
        fixture.add("192.168.1.6", "Other", "00-1A-2B-3C-4D-5F");
        QVERIFY(fixture.show());
        // Something to replace first.
        fixture.results.SetRowColors(0, RowColors{Rgb{0, 255, 0}, Rgb{0, 0, 255}});
        fixture.results.SetRowColors(0, colors);
        QCOMPARE(list.itemText(0, 5), textCell);
        QCOMPARE(list.itemText(0, 4), backCell);

        list.selectionModel()->clearCurrentIndex(); // no focus decoration over the rows
        const QImage image = list.grab().toImage();
        const QRect row = fixture.rowRect(0);
        // An empty stretch of the row: the description column holds no text.
        const QPoint empty(list.header()->sectionViewportPosition(3) + 120 +
                               list.viewport()->mapTo(&list, QPoint(0, 0)).x(),
                           row.center().y());
        QCOMPARE(image.pixelColor(empty), background);
        // Starts 30 pixels in to pass the 24-pixel row image, so that red found here comes from
        // the address text.
        const QRect textArea(row.left() + 30, row.top(), 100, row.height());
        QCOMPARE(hasReddishPixel(image, textArea), redText);
        // The other row keeps the defaults.
        QCOMPARE(image.pixelColor(empty.x(), fixture.rowRect(1).center().y()), DefaultBase);
    }

    void selectedRowShowsItsIconUnblended()
    {
        ResultsLikeList fixture;
        fixture.add("192.168.1.5");
        fixture.add("192.168.1.6");
        QVERIFY(fixture.show());
        fixture.select(1);
        QVERIFY(fixture.list.selectionModel()->isRowSelected(1, {}));
        const QImage image = fixture.list.grab().toImage();
        const QImage logo = fixture.logo.pixmap(24, 24).toImage();
        QCOMPARE(logo.size(), QSize(24, 24));
        const QRect selected = fixture.rowRect(1);
        // By default Qt tints the icon of a selected item with the highlight colour, so finding
        // the logo's exact pixels in both rows shows that the selection leaves it alone.
        QVERIFY(containsImageAt(image, logo,
                                QRect(selected.left(), selected.top(), 40, selected.height())));
        QVERIFY(containsImageAt(image, logo,
                                QRect(fixture.rowRect(0).left(), fixture.rowRect(0).top(), 40,
                                      fixture.rowRect(0).height())));
    }

    // A marked row keeps its row image, at its size, with a badge in the corner that tells the
    // kind of mark; its texts and colours stay.
    void markedRowsKeepTheRowImageWithABadgePerKind()
    {
        ResultsLikeList fixture;
        const std::vector<RowMark> marks{RowMark::None, RowMark::New, RowMark::MacChanged,
                                         RowMark::GatewayChanged};
        const auto address = [](std::size_t row) {
            return QString("192.168.1.%1").arg(row + 5);
        };
        for (std::size_t row = 0; row < marks.size(); ++row) {
            fixture.add(address(row), "printer");
            fixture.results.SetRowColors(int(row), RowColors{Rgb{0, 0, 0}, Rgb{255, 255, 255}});
        }
        QVERIFY(fixture.show());
        fixture.list.selectionModel()->clearCurrentIndex();
        const QImage before = fixture.list.grab().toImage();
        const int rowHeight = fixture.rowRect(0).height();
        for (std::size_t row = 0; row < marks.size(); ++row) {
            HostFacts facts;
            facts.mark = marks[row];
            fixture.results.setFacts(ipv4FromText(address(row).toStdString()), facts);
        }
        const QImage after = fixture.list.grab().toImage();

        // Each row's image as drawn: found by the row image's top part, which no badge covers.
        const QImage logo = fixture.logo.pixmap(24, 24).toImage();
        const QImage logoTop = logo.copy(0, 0, 24, 8);
        std::vector<QImage> drawn;
        for (std::size_t row = 0; row < marks.size(); ++row) {
            const QRect rect = fixture.rowRect(int(row));
            // A mark must not make its row taller, or the rows beneath would move.
            QCOMPARE(rect.height(), rowHeight);
            const QIcon decoration =
                fixture.list.model()->index(int(row), 0).data(Qt::DecorationRole).value<QIcon>();
            // Asked for up to 64 pixels, the icon still answers 24, so the badge is part of the
            // image and adds no size to it.
            QCOMPARE(decoration.actualSize(QSize(64, 64)), QSize(24, 24));
            const auto at =
                findImage(after, logoTop, QRect(rect.left(), rect.top(), 40, rect.height()));
            QVERIFY2(at, qPrintable(QString("row %1 lost its image").arg(row)));
            // The top part starts at the image's own corner, so the place found for it is also
            // where the whole 24 by 24 image begins.
            drawn.push_back(after.copy(QRect(*at, QSize(24, 24))));
        }
        QVERIFY(containsImageAt(drawn[0], logo, drawn[0].rect())); // unmarked: the image alone
        // The badge sits in the lower right corner, and differs for each kind of mark.
        const QRect corner(10, 10, 14, 14);
        // Row 0 is unmarked and serves as the reference; the inner loop then compares the three
        // marks pairwise: 1 with 2, 1 with 3, 2 with 3.
        for (std::size_t a = 1; a < marks.size(); ++a) {
            QVERIFY(drawn[a].copy(corner) != drawn[0].copy(corner));
            QCOMPARE(drawn[a].copy(0, 0, 24, 8), drawn[0].copy(0, 0, 24, 8));
            for (std::size_t b = a + 1; b < marks.size(); ++b) {
                QVERIFY2(drawn[a].copy(corner) != drawn[b].copy(corner),
                         qPrintable(QString("marks %1 and %2 look alike").arg(a).arg(b)));
            }
        }
        // Beyond the first cell nothing changed.
        const QRect rest = fixture.rowRect(0).adjusted(40, 0, 0, 0);
        QCOMPARE(after.copy(rest), before.copy(rest));
        QCOMPARE(fixture.list.itemText(0, 1), QString("printer"));
        QCOMPARE(fixture.list.itemText(0, 5), QString("0"));
    }

    void headerClicksSortAndFlipOneDirection()
    {
        ResultsLikeList fixture;
        ResultsListView& list = fixture.list;
        fixture.addHosts();
        QVERIFY(fixture.show());
        // As a scan ends: sort by address ascending, arrow on the address column.
        QVERIFY(list.SortByColumn(0, true));
        list.ShowSortIndicator(0, true);
        QCOMPARE(fixture.column(0),
                 (QStringList{"192.168.1.2", "192.168.1.9", "192.168.1.10", "192.168.1.100"}));
        fixture.select(1); // 192.168.1.9
        QSignalSpy forwarded(&list, &ResultsListView::columnClicked);

        struct Step
        {
            int column;
            bool ascending;
            QStringList expected;
        };
        // The list keeps one direction for its columns together, and a click on a sortable column
        // flips it, whichever column that is. It starts ascending, so the first click sorts the
        // names downwards, and the steps run false, true, false, true.
        const std::vector<Step> steps{
            {1, false, {"gamma", "Beta", "alpha", ""}},
            {2,
             true,
             {"00-1A-2B-3C-4D-01", "00-1A-2B-3C-4D-5E", "0a-00-00-00-00-09", "AA-00-00-00-00-02"}},
            {0, false, {"192.168.1.100", "192.168.1.10", "192.168.1.9", "192.168.1.2"}},
            {0, true, {"192.168.1.2", "192.168.1.9", "192.168.1.10", "192.168.1.100"}},
        };
        for (const Step& step : steps) {
            fixture.clickHeader(step.column);
            QCOMPARE(fixture.column(step.column), step.expected);
            QCOMPARE(list.sortState().ascending, step.ascending);
            QCOMPARE(fixture.sectionsWithSortArrows(), 1);
            // The header's own arrow and Qt's sort indicator are read separately, so both are
            // checked for section and direction.
            QCOMPARE(list.listHeader()->sortArrow(step.column),
                     std::optional(step.ascending ? Qt::AscendingOrder : Qt::DescendingOrder));
            QCOMPARE(list.header()->sortIndicatorSection(), step.column);
            QCOMPARE(list.header()->sortIndicatorOrder(),
                     step.ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
            // The selection and the current row follow their host.
            const int selected = list.firstSelectedItem();
            // The host's row number can change with a sort, so it is recognised by its address.
            QCOMPARE(list.itemText(selected, 0), QString("192.168.1.9"));
            QCOMPARE(list.currentIndex().row(), selected);
        }
        QCOMPARE(forwarded.count(), int(steps.size()));
        // Focus can be judged only in an active window, so the check is waived where the platform
        // did not activate it.
        QVERIFY(list.hasFocus() || !list.isActiveWindow());
    }

    // Rows added after the last sort are ordered by their own texts at the next click.
    void clickSortsRowsAddedSinceTheLastSort()
    {
        ResultsLikeList fixture;
        fixture.addHosts();
        QVERIFY(fixture.show());
        QVERIFY(fixture.list.SortByColumn(1, false)); // the next click flips to ascending
        fixture.add("192.168.1.3", "delta");
        fixture.add("192.168.1.1", "Aardvark");
        fixture.clickHeader(1);
        QVERIFY(fixture.list.sortState().ascending);
        // The empty name comes first and case is ignored: by character codes "Beta" would stand
        // before "alpha".
        QCOMPARE(fixture.column(1),
                 (QStringList{"", "Aardvark", "alpha", "Beta", "delta", "gamma"}));
    }

    void clickOnAnUnsortableColumnChangesNothing()
    {
        ResultsLikeList fixture;
        ResultsListView& list = fixture.list;
        list.SetColumnSortType(2, SortNone);
        fixture.addHosts();
        QVERIFY(fixture.show());
        QVERIFY(list.SortByColumn(0, true));
        list.ShowSortIndicator(0, true);
        const QStringList before = fixture.column(0);
        QSignalSpy forwarded(&list, &ResultsListView::columnClicked);
        fixture.clickHeader(2);
        // The click is still passed on as a signal; only the sorting, the direction and the arrow
        // stay as they were.
        QCOMPARE(forwarded.count(), 1);
        QCOMPARE(fixture.column(0), before);
        QVERIFY(list.sortState().ascending);
        QCOMPARE(fixture.sectionsWithSortArrows(), 1);
        QCOMPARE(list.listHeader()->sortArrow(0), std::optional(Qt::AscendingOrder));
        QCOMPARE(list.header()->sortIndicatorSection(), 0);
        QVERIFY(list.header()->isSortIndicatorShown());
    }

    void classicLookShowsTheBitmapOnOneColumn()
    {
        ResultsLikeList fixture(false);
        ResultsListView& list = fixture.list;
        QPalette palette = list.header()->palette();
        // Unusual colours show that the bitmap is built from the header's palette and not from
        // fixed greys.
        const QColor face(230, 200, 200);
        const QColor shadow(90, 60, 60);
        palette.setColor(QPalette::Button, face);
        palette.setColor(QPalette::Dark, shadow);
        list.header()->setPalette(palette);
        QVERIFY(fixture.show());

        list.ShowSortIndicator(1, true);
        const QImage up = list.listHeader()->sortBitmap(1).toImage();
        QCOMPARE(up.size(), QSize(14, 14));
        QCOMPARE(up.pixelColor(0, 0), face);               // grey ground follows the button face
        QCOMPARE(up.pixelColor(5, 6), shadow);             // the shaded edge
        QCOMPARE(up.pixelColor(4, 10), QColor(Qt::white)); // the lit base: pointing up
        QCOMPARE(up.pixelColor(4, 3), face);

        list.ShowSortIndicator(2, false);
        // Moving the arrow takes the bitmap off the column that had it.
        QVERIFY(list.listHeader()->sortBitmap(1).isNull());
        const QImage down = list.listHeader()->sortBitmap(2).toImage();
        QCOMPARE(down.pixelColor(4, 3), shadow); // the shaded top edge: pointing down
        QCOMPARE(down.pixelColor(4, 10), face);
        for (const int section : {0, 3, 4, 5}) {
            QVERIFY(list.listHeader()->sortBitmap(section).isNull());
        }

        // Drawn at the right end of its caption, and nowhere else.
        const QImage header = list.header()->grab().toImage();
        const auto sectionArea = [&](int section) {
            return QRect(list.header()->sectionViewportPosition(section), 0,
                         list.header()->sectionSize(section), header.height());
        };
        // The column is 180 wide, so leaving out its first 100 pixels lets the bitmap be found
        // only towards the right end.
        QVERIFY(containsImageAt(header, down, sectionArea(2).adjusted(100, 0, 0, 0)));
        QVERIFY(!containsImageAt(header, down, sectionArea(1)));
        QVERIFY(!containsImageAt(header, up, sectionArea(1)));
        QVERIFY(!containsImageAt(header, up, sectionArea(0))); // set up ascending on column 0
        // Qt's own indicator has to be off here, or the style would draw a second arrow beside the
        // bitmap.
        QVERIFY(!list.header()->isSortIndicatorShown());
    }

    // Up means ascending, whether the style draws the arrow (with every style at hand) or the
    // list draws its bitmap.
    void sortArrowPointsUpWhenAscending_data()
    {
        QTest::addColumn<QString>("style");
        QTest::addColumn<bool>("styleDrawsArrows");
        // The styles found depend on the machine, so the number of rows does too: two for each
        // style.
        for (const QString& style : QStyleFactory::keys()) {
            QTest::addRow("%s, the style's arrow", qPrintable(style)) << style << true;
            QTest::addRow("%s, the bitmap", qPrintable(style)) << style << false;
        }
    }
    void sortArrowPointsUpWhenAscending()
    {
        QFETCH(QString, style);
        QFETCH(bool, styleDrawsArrows);
        // setStyle() does not take ownership, so the style is declared before the fixture and
        // outlives the header that uses it.
        const std::unique_ptr<QStyle> look(QStyleFactory::create(style));
        QVERIFY(look);
        ResultsLikeList fixture(styleDrawsArrows);
        ListHeader& header = *fixture.list.listHeader();
        header.setStyle(look.get());
        // A mid-grey face, so that both the bitmap's light and dark edges stand out.
        QPalette palette = header.palette();
        palette.setColor(QPalette::Button, QColor(150, 150, 150));
        palette.setColor(QPalette::Dark, QColor(40, 40, 40));
        palette.setColor(QPalette::Midlight, QColor(150, 150, 150));
        header.setPalette(palette);
        QVERIFY(fixture.show());
        const QRect section(header.sectionViewportPosition(1), 0, header.sectionSize(1),
                            header.height());
        // No column has the index -1, so the header is grabbed without an arrow, as the reference
        // for arrowDirection().
        fixture.list.ShowSortIndicator(-1, true);
        const QImage without = header.grab().toImage();
        for (const bool ascending : {true, false}) {
            fixture.list.ShowSortIndicator(1, ascending);
            const QImage with = header.grab().toImage();
            QCOMPARE(arrowDirection(with, without, section),
                     std::optional(ascending ? Qt::UpArrow : Qt::DownArrow));
        }
    }

    // A column ticked in the header's menu is scrolled wholly into view, also when the
    // horizontal scroll bar it brings pushes the last row out and a vertical one appears.
    void tickedColumnIsScrolledWhollyIntoView_data()
    {
        QTest::addColumn<int>("spareHeight"); // below the rows, before the tick
        // Sixty spare pixels take in a horizontal scroll bar and still show the rows; with 2 the
        // bar covers part of the last row, so a vertical one is needed as well.
        QTest::newRow("rows fit beside a horizontal scroll bar") << 60;
        QTest::newRow("a horizontal scroll bar brings a vertical one") << 2;
    }
    void tickedColumnIsScrolledWhollyIntoView()
    {
        QFETCH(int, spareHeight);
        ResultsLikeList fixture;
        ResultsListView& list = fixture.list;
        fixture.addHosts();
        QVERIFY(fixture.show());
        // The shown columns fill the list's width exactly; the rows its height but spareHeight.
        const QHeaderView* header = list.header();
        // List size minus viewport size is what the frame and header take. Adding the shown
        // columns' length, 140 + 3 * 180 = 680, and four rows plus the spare height makes the
        // columns fit exactly, so one more must overflow.
        list.resize(list.width() - list.viewport()->width() + header->length(),
                    list.height() - list.viewport()->height() + 4 * fixture.rowRect(0).height() +
                        spareHeight);
        QTRY_COMPARE(list.viewport()->width(), header->length());
        QTRY_VERIFY(!list.horizontalScrollBar()->isVisible());
        QTRY_VERIFY(!list.verticalScrollBar()->isVisible());

        QAction* status = nullptr;
        for (QAction* action : list.columnsMenu()->actions()) {
            if (action->text() == "Status") {
                status = action;
            }
        }
        QVERIFY(status);
        status->trigger();
        // What the user sees once the list's posted layouts have run.
        for (int round = 0; round < 10; ++round) {
            QCoreApplication::processEvents();
        }
        const int section = columnIndex(ColumnKind::Status);
        QVERIFY(list.isColumnShown(ColumnKind::Status));
        // A limit anywhere between the table's 2 and 60 would do; 20 separates the two cases.
        QCOMPARE(list.verticalScrollBar()->isVisible(), spareHeight < 20);
        // The new column's right edge has to meet the viewport's right edge, which accounts for
        // the width a vertical scroll bar has taken.
        QCOMPARE(header->sectionViewportPosition(section) + header->sectionSize(section),
                 list.viewport()->width());
    }

    void hoveringARowShowsTheCopyHint()
    {
        ResultsLikeList fixture;
        fixture.add("192.168.1.5");
        QVERIFY(fixture.show());
        QWidget* viewport = fixture.list.viewport();
        const QPoint onRow = fixture.list.rowRect(0).center();
        // The event is sent directly, so the test need not wait for the mouse to rest on the row.
        QHelpEvent overRow(QEvent::ToolTip, onRow, viewport->mapToGlobal(onRow));
        QApplication::sendEvent(viewport, &overRow);
        QTRY_COMPARE(QToolTip::text(), QString("Right click here to copy the IP Address"));

        // The list holds one row, so a point 5 pixels above the viewport's bottom lies on none.
        const QPoint belowRows(onRow.x(), viewport->height() - 5);
        QHelpEvent overNothing(QEvent::ToolTip, belowRows, viewport->mapToGlobal(belowRows));
        QApplication::sendEvent(viewport, &overNothing);
        // Qt hides a tooltip after a short delay, hence the repeated check.
        QTRY_VERIFY(QToolTip::text().isEmpty());
    }

    // Probe threads report through the channel into the results the list shows, while the
    // user keeps clicking headers: the list always shows the results, row for row.
    void probeReportsLandOnTheirOwnRowsWhileHeadersAreClicked()
    {
        constexpr int Hosts = 48;
        ResultsLikeList fixture;
        QVERIFY(fixture.show());
        auto channel = std::make_shared<UiChannel>();
        ScanResults& results = fixture.results;
        ChannelResultsSink sink(channel, results);
        std::atomic<int> finished{0};

        std::vector<std::thread> probes;
        for (int host = 0; host < Hosts; ++host) {
            probes.emplace_back([&, host] {
                trellion::sweep::SweptHost swept;
                swept.address = ipv4FromText("198.51.100." + std::to_string(host + 1));
                swept.mac = {0x02, 0x00, 0x00, 0x00, 0x00, static_cast<std::uint8_t>(host)};
                sink.hostFound(swept);
                // Thirteen names for 48 hosts repeat, so sorting by name has to deal with equal
                // texts.
                swept.listName = "name" + std::to_string((host * 7) % 13);
                swept.role =
                    host % 3 == 0 ? trellion::sweep::Role::Gateway : trellion::sweep::Role::None;
                sink.hostNamed(swept);
                ++finished;
            });
        }
        int click = 0;
        // The count only says that the threads have made their reports; the second condition waits
        // until they have reached the results. Events are processed between clicks so that reports
        // can arrive among the sorts.
        while (finished.load() < Hosts || !testing::everyHostNamed(results, Hosts)) {
            // Goes round columns 0 to 3, so rows are being reordered by different keys while
            // reports come in.
            fixture.clickHeader(click++ % 4);
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        // Joined before the first comparison: a failing QCOMPARE returns at once, and destroying a
        // thread still joinable would end the program.
        for (auto& probe : probes) {
            probe.join();
        }

        ResultsListView& list = fixture.list;
        QCOMPARE(list.itemCount(), Hosts);
        QCOMPARE(results.rowCount(), Hosts);
        QSet<QString> addresses;
        for (int row = 0; row < Hosts; ++row) {
            const QString address = list.itemText(row, 0);
            addresses.insert(address);
            QCOMPARE(address.toStdString(), results.row(row).addressText);
            // Works back from the address to the host, so each cell is checked against its own
            // host and not against a position.
            const int host = address.section('.', 3).toInt() - 1;
            QCOMPARE(list.itemText(row, 1), QString("name%1").arg((host * 7) % 13));
            // Two upper-case hex digits with a leading zero: host 10 gives 0A, host 47 gives 2F.
            QCOMPARE(list.itemText(row, 2),
                     QString("02-00-00-00-00-%1").arg(host, 2, 16, QChar('0')).toUpper());
            QCOMPARE(list.itemText(row, 3),
                     QString(host % 3 == 0 ? "This is Your Router/Modem" : ""));
            QCOMPARE(list.itemText(row, 5), QString("0"));
            QCOMPARE(list.itemText(row, 4), QString("16777215"));
        }
        QCOMPARE(addresses.size(), Hosts);
    }

    // Rows being looked up are red on white in the colour cells, finished ones black.
    void boundListShowsTheLookupStateAsColours()
    {
        ResultsLikeList fixture;
        ScanResults& results = fixture.results;
        results.addFoundHost(ipv4FromText("198.51.100.7"), "00-1A-2B-3C-4D-5E");
        results.addFoundHost(ipv4FromText("198.51.100.3"), "00-1A-2B-3C-4D-5F");
        QCOMPARE(fixture.column(3), (QStringList{LookingUpText, LookingUpText}));
        QCOMPARE(fixture.column(5), (QStringList{"255", "255"}));
        QCOMPARE(fixture.column(4), (QStringList{"16777215", "16777215"}));
        results.finishHost(ipv4FromText("198.51.100.7"), "Printer", "");
        QCOMPARE(fixture.column(1), (QStringList{"Printer", ""}));
        // Only the finished host turns black; 255 in the other row is still the red of a lookup.
        QCOMPARE(fixture.column(5), (QStringList{"0", "255"}));
        // A sort of the list orders the results, and the list follows them.
        QVERIFY(fixture.list.SortByColumn(0, true));
        // Read from the results and not from the list, to show that the sort reordered the results
        // themselves.
        QCOMPARE(results.row(0).addressText, std::string("198.51.100.3"));
        QCOMPARE(fixture.column(0), (QStringList{"198.51.100.3", "198.51.100.7"}));
        QCOMPARE(fixture.column(5), (QStringList{"255", "0"}));
        results.clear();
        QCOMPARE(fixture.list.itemCount(), 0);
    }
};

// Widgets need a QApplication, which this macro creates; the guiless variant would not do.
QTEST_MAIN(TestResultsListView)
#include "test_results_list_view.moc"
