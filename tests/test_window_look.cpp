/*
 * Checks how the main window and the about box look and react, by painting them into images and
 * measuring pixels instead of comparing stored screenshots. The background is random noise over a
 * fixed relief, so the helpers paint twice: what stays the same on average is relief, what differs
 * is noise. The tests build a fixture window or an about box of their own, then read fonts,
 * colours, tips and sizes from its controls. Clicks and hovers are simulated, and fakes record the
 * pages and boxes that would have opened.
 */
#include "fakes/window_fixture.h"
#include "product_constants.h"
#include "support/ui_helpers.h"
#include "ui/about_box.h"
#include "ui/controls/shade_bitmap_draw.h"
#include "ui/main_window.h"
#include "ui/res/image_loader.h"
#include "ui/res/resource_ids.h"

#include <QFontMetricsF>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QResizeEvent>
#include <QTest>
#include <QToolTip>
#include <QTreeWidget>

using namespace trellion;
using namespace trellion::testing;
using namespace trellion::shade;
using namespace trellion::ui;

namespace {

// A started window with one adapter in its list. The base constructor only takes the adapters, so
// start() has to run here before a test reaches for the dialog or its controls.
struct Window : testing::WindowFixture
{
    Window()
        : WindowFixture(std::vector{
              adapter(2, "198.51.100.23", "255.255.255.0", "198.51.100.1", "lab adapter")})
    {
        start();
    }
};

// What the window itself paints, without its controls.
QImage ownPainting(QWidget& window)
{
    QImage image(window.size(), QImage::Format_RGB32);
    // Magenta marks what the window fails to paint: checkReliefAndNoise expects no pixel of this
    // colour to be left. A new QImage also holds undefined data until it is filled.
    image.fill(Qt::magenta);
    // Leaving out the DrawChildren flag keeps labels and buttons out of the picture, so their text
    // cannot disturb the grey means.
    window.render(&image, {}, {}, QWidget::DrawWindowBackground);
    return image;
}

// Mean grey of each 16 x 16 block: the relief without the noise.
QList<double> blockMeans(const QImage& image)
{
    QList<double> means;
    // Only whole blocks count; a narrower strip at the right or bottom is skipped. An image of 362
    // x 223 gives 22 x 13 = 286 means and leaves out 10 columns and 15 rows.
    for (int y = 0; y + 16 <= image.height(); y += 16) {
        for (int x = 0; x + 16 <= image.width(); x += 16) {
            means << meanGrey(image, QRect(x, y, 16, 16));
        }
    }
    return means;
}

// What the window system hands the window when its size changes.
void resizeTo(QWidget& window, QSize size)
{
    // Sending the event runs the handler at once but does not change the window's real geometry:
    // size() stays as it was, and only the event carries the new size. bannerKeepsTheWindowWidth
    // relies on this.
    QResizeEvent event(size, window.size());
    QCoreApplication::sendEvent(&window, &event);
}

// Used for both the main window and the about box. A failing QCOMPARE or QVERIFY returns from this
// helper only, so the calling test runs on although it is already marked as failed.
void checkReliefAndNoise(QWidget& window)
{
    const QImage first = ownPainting(window);
    const QImage second = ownPainting(window);
    QCOMPARE(countPixels(first, [](QRgb pixel) { return pixel == qRgb(255, 0, 255); }), 0);
    const int w = first.width();
    const int h = first.height();
    // Three squares along the falling diagonal, each averaged over 576 pixels so that noise hardly
    // counts. In a window of 362 x 223 they start at (0, 0), (169, 99) and (338, 199). Each has to
    // be more than 10 grey levels darker than the one before.
    const double topLeft = meanGrey(first, QRect(0, 0, 24, 24));
    const double middle = meanGrey(first, QRect(w / 2 - 12, h / 2 - 12, 24, 24));
    const double bottomRight = meanGrey(first, QRect(w - 24, h - 24, 24, 24));
    QVERIFY(topLeft > middle + 10);
    QVERIFY(middle > bottomRight + 10);
    // Light towards the highlight, dark towards the shadow, with a hint of green.
    const QPalette palette = window.palette();
    // This reads a single pixel, noise included, hence the wide tolerance of 20 around the button
    // colour.
    QVERIFY(std::abs(qGray(first.pixel(w / 2, h / 2)) -
                     qGray(palette.color(QPalette::Button).rgb())) < 20);
    QVERIFY(qGreen(first.pixel(w - 1, h - 1)) >= qRed(first.pixel(w - 1, h - 1)));

    // Two paints: the same relief, different noise.
    QVERIFY(first != second);
    const QList<double> firstMeans = blockMeans(first);
    const QList<double> secondMeans = blockMeans(second);
    for (qsizetype i = 0; i < firstMeans.size(); ++i) {
        // Averaging 256 pixels nearly cancels the noise, so a block may move by less than 3 levels
        // between paints. A larger shift would mean that the relief itself had changed.
        QVERIFY(std::abs(firstMeans[i] - secondMeans[i]) < 3);
    }
}

// A label shows the pattern behind its text: away from the letters, what it shows changes with
// the noise of every paint. A label that filled its background would show the same each time.
int patternPixels(QWidget& window, QWidget* label)
{
    const QImage first = window.grab(label->geometry()).toImage();
    const QImage second = window.grab(label->geometry()).toImage();
    // A pixel counts as clear only if it and its eight neighbours are lighter than grey 150, which
    // also drops the soft edges of letters. One dark pixel at (5, 5) rules out x and y from 4 to
    // 6. Neighbours beyond the image are ignored, so border pixels can still count.
    auto clearOfInk = [&first](int x, int y) {
        for (int dy = -1; dy <= 1; ++dy) {
            for (int dx = -1; dx <= 1; ++dx) {
                const QPoint at(x + dx, y + dy);
                if (first.rect().contains(at) && qGray(first.pixel(at)) <= 150) {
                    return false;
                }
            }
        }
        return true;
    };
    int changed = 0;
    for (int y = 0; y < first.height(); ++y) {
        for (int x = 0; x < first.width(); ++x) {
            changed += clearOfInk(x, y) && first.pixel(x, y) != second.pixel(x, y) ? 1 : 0;
        }
    }
    return changed;
}

} // namespace

// The slots share no state, so each can run alone. A slot whose name ends in _data supplies the
// rows for the test of the same name, which then runs once per row.
class TestWindowLook final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void drawAtKeepsRowsTheRightWayUp()
    {
        ShadeBitmap bitmap;
        bitmap.Allocate(3, 2, 8);
        bitmap.SetPaletteEntry(1, 255, 0, 0);
        bitmap.SetPaletteEntry(2, 0, 0, 255);
        // Four entries are written although a row shows three pixels; the fourth lies beyond the
        // visible width. The second fill starts rowBytes() further on, where the next row up
        // begins.
        std::fill_n(bitmap.Pixels(), 4, 1);                     // bottom row in memory
        std::fill_n(bitmap.Pixels() + bitmap.rowBytes(), 4, 2); // top row
        QImage target(5, 4, QImage::Format_RGB32);
        target.fill(Qt::white);
        QPainter painter(&target);
        QVERIFY(DrawAt(bitmap, &painter, 1, 1));
        // An empty bitmap or a null painter is refused with false, without drawing.
        QVERIFY(!DrawAt(ShadeBitmap(), &painter, 0, 0));
        QVERIFY(!DrawAt(bitmap, nullptr, 0, 0));
        painter.end();
        // Drawn at (1, 1), the 3 x 2 bitmap covers x 1 to 3 and y 1 to 2. The upper row must be
        // blue, from index 2, and the lower one red, from index 1; a flipped picture would swap
        // them. The two white pixels lie just outside, to the right and to the left.
        QCOMPARE(target.pixel(1, 1), qRgb(0, 0, 255));
        QCOMPARE(target.pixel(3, 2), qRgb(255, 0, 0));
        QCOMPARE(target.pixel(4, 2), qRgb(255, 255, 255));
        QCOMPARE(target.pixel(0, 1), qRgb(255, 255, 255));
    }

    void mainBackgroundIsReliefWithFreshNoise()
    {
        Window window;
        checkReliefAndNoise(*window.dialog);
    }

    void labelsShowThePattern()
    {
        Window window;
        MainWindow& dialog = *window.dialog;
        for (const int id :
             {ui::IdRangeLabel, ui::IdNetworkScanLabel, ui::IdAutomaticLabel, ui::IdManualLabel}) {
            QWidget* label = dialog.item(id);
            QVERIFY(label != nullptr);
            QVERIFY2(patternPixels(dialog, label) > 20, qPrintable(QString::number(id)));
        }
        // A label that filled its background would show one colour there.
        dialog.RangeLabel->setAutoFillBackground(true);
        // The counter-check for the helper: with a flat fill both grabs agree, so the counts above
        // came from the pattern. It comes last because the fill stays switched on.
        QCOMPARE(patternPixels(dialog, dialog.RangeLabel), 0);
    }

    void linksAreBoldWithTheirColoursTargetsAndTips()
    {
        Window window;
        MainWindow& dialog = *window.dialog;
        struct Expected
        {
            HyperlinkLabel* link;
            QRgb normal;
            QString url;
            QString tip;
        };
        const QString product = QString::fromUtf8(ProductPageUrl);
        // The about link has no target and no tip, since it opens a box instead of a page, as
        // linkClicks shows.
        const QList<Expected> links{
            {dialog.HelpLink, qRgb(40, 40, 40), product, "Get more help on 'Trellion'"},
            {dialog.AboutLink, qRgb(40, 40, 40), QString(), QString()},
            {dialog.VersionNoticeLink, qRgb(0, 0, 0), product,
             "Click here to Download New Version of 'Trellion'"},
            {dialog.DownloadLink, qRgb(0, 0, 0), QString::fromUtf8(DownloadPageUrl),
             "Click here to download 100's of Free Security Tools from Corvalis"},
        };
        for (const Expected& expected : links) {
            HyperlinkLabel* link = expected.link;
            QVERIFY(link->font().bold());
            QVERIFY(!link->font().underline());
            QCOMPARE(link->textColour().rgb(), expected.normal);
            QCOMPARE(link->targetUrl(), expected.url);
            QCOMPARE(link->toolTip(), expected.tip);
            // Each link has to turn red under the pointer whatever its normal colour, which is why
            // that colour is compared first.
            hover(link, {2, 2});
            QCOMPARE(link->textColour().rgb(), qRgb(255, 0, 0));
            leave(link);
        }
    }

    void fontHeightsAreCellHeights_data()
    {
        QTest::addColumn<int>("id");
        QTest::addColumn<int>("height");
        QTest::newRow("results list header") << int(ui::IdResultsList) << 12;
        QTest::newRow("Show Help") << int(ui::IdHelpLink) << 14;
        QTest::newRow("download link") << int(ui::IdDownloadLink) << 14;
    }
    void fontHeightsAreCellHeights()
    {
        // The window's fonts are asked for by the height of their character cell, ascent
        // plus descent, so that each fits the place laid out for it.
        QFETCH(int, id);
        QFETCH(int, height);
        Window window;
        QWidget* item = window.dialog->item(id);
        QVERIFY(item);
        const auto* list = qobject_cast<QTreeWidget*>(item);
        // For the results list the header's font is measured, not that of the list; the links fail
        // the cast and use their own.
        const QFontMetricsF metrics(list ? list->header()->font() : item->font());
        const qreal cell = metrics.ascent() + metrics.descent();
        // The cell may fall short by less than 2 but exceed the height by no more than 0.5. For 14
        // that accepts anything above 12 and up to 14.5.
        QVERIFY2(cell > height - 2 && cell <= height + 0.5, qPrintable(QString::number(cell)));
    }

    void linkClicks()
    {
        Window window;
        MainWindow& dialog = *window.dialog;
        QTest::mouseClick(dialog.AboutLink, Qt::LeftButton, {}, QPoint(3, 3));
        QCOMPARE(window.fakes.modalTitles, QStringList{"About Trellion"});
        // Checked before the other links are clicked, while an opened page could only have come
        // from the about link.
        QVERIFY(window.fakes.urlOpener.opened.isEmpty());
        QTest::mouseClick(dialog.HelpLink, Qt::LeftButton, {}, QPoint(3, 3));
        QTest::mouseClick(dialog.DownloadLink, Qt::LeftButton, {}, QPoint(3, 3));
        QCOMPARE(window.fakes.urlOpener.opened, (QStringList{QString::fromUtf8(ProductPageUrl),
                                                             QString::fromUtf8(DownloadPageUrl)}));
        // Still the one box from the first click: the two page links opened none.
        QCOMPARE(window.fakes.modalTitles.size(), 1);
    }

    void buttonsAreShadedWithIconsAndTips()
    {
        Window window;
        MainWindow& dialog = *window.dialog;
        QVERIFY(!dialog.ReportButton->isEnabled());
        QVERIFY(dialog.StartStopButton->isEnabled());
        QCOMPARE(dialog.StartStopButton->shownTipText(),
                 QStringLiteral("Click here to start the Wi-Fi Network Scan"));
        QCOMPARE(dialog.ReportButton->shownTipText(),
                 QStringLiteral("Save the Wireless Network report to HTML/XML/TEXT/CSV file"));
        QCOMPARE(dialog.CloseButton->shownTipText(),
                 QStringLiteral("Click here to close the application"));
        // Left-aligned icons: focus inset 4 plus the margin, centred vertically.
        const int startHeight = dialog.StartStopButton->height();
        // Half the height minus half the icon centres it, with whole-number division. At a height
        // of 41 the 26 pixel icon would start at 20 - 13 = 7, leaving 7 above and 8 below.
        QCOMPARE(dialog.StartStopButton->iconRect(), QRect(12, startHeight / 2 - 13, 26, 26));
        QCOMPARE(dialog.ReportButton->iconRect(),
                 QRect(10, dialog.ReportButton->height() / 2 - 9, 18, 18));
        QCOMPARE(dialog.CloseButton->iconRect().topLeft().x(), 10);
        QVERIFY(dialog.StartStopButton->isDefault());

        // Under the pointer the caption turns red.
        QCOMPARE(countPixels(render(dialog.StartStopButton), isReddish), 0);
        // No reddish pixel was found before the hover, so those counted afterwards cannot come
        // from the icon or the shading.
        hover(dialog.StartStopButton, {50, 10});
        QVERIFY(countPixels(render(dialog.StartStopButton), isReddish) > 5);
    }

    void windowIconHasEverySize()
    {
        Window window;
        const QList<QSize> sizes = window.dialog->windowIcon().availableSizes();
        for (const int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
            QVERIFY2(sizes.contains(QSize(size, size)), qPrintable(QString::number(size)));
        }
    }

    void bannerKeepsTheWindowWidth()
    {
        {
            // Size changes before the layout is ready only get the default handling.
            FakeServices fakes;
            // Built without the fixture's start(), so the layout is not ready. Nothing is compared
            // here; the resize just has to pass without harm. The fakes are declared first so that
            // they outlive the window using them.
            MainWindow early(fakes.services());
            resizeTo(early, QSize(500, 400));
        }
        Window window;
        MainWindow& dialog = *window.dialog;
        const QPixmap banner = ui::loadImage(ui::BitmapBanner);
        QCOMPARE(banner.size(), QSize(705, 100));
        // 100 x 704 / 705, rounded down.
        QCOMPARE(dialog.BannerPicture->size(), QSize(704, 99));
        QCOMPARE(dialog.BannerPicture->pos(), QPoint(0, 0));

        resizeTo(dialog, QSize(600, 500));
        // 100 x 600 / 705 is 85.1, rounded down to 85.
        QCOMPARE(dialog.BannerPicture->size(), QSize(600, 85));
        // A minimised window leaves the banner alone.
        dialog.setWindowState(Qt::WindowMinimized);
        // Fitting to this width would give 300 x 42, so an unchanged banner shows that the event
        // was ignored.
        resizeTo(dialog, QSize(300, 0));
        QCOMPARE(dialog.BannerPicture->size(), QSize(600, 85));
        dialog.setWindowState(Qt::WindowNoState);
        resizeTo(dialog, QSize(705, 500));
        QCOMPARE(dialog.BannerPicture->size(), QSize(705, 100));

        // Coming back from the minimised state refits it to the window.
        dialog.BannerPicture->resize(10, 10);
        dialog.setWindowState(Qt::WindowMinimized);
        dialog.setWindowState(Qt::WindowNoState);
        // The width is 704 and not 705 because resizeTo never altered the real window. The 10 x 10
        // set beforehand makes sure that the refit is what restores the size.
        QCOMPARE(dialog.BannerPicture->size(), QSize(704, 99));
    }

    void aboutBox()
    {
        RecordingUrlOpener opener;
        AboutBox about(nullptr, &opener);
        QVERIFY(about.initialise());
        QCOMPARE(about.windowTitle(), QStringLiteral("About Trellion"));
        // The pixel size matches 1.5 pixels per horizontal unit and 1.625 per vertical one: 241 x
        // 1.5 = 361.5 and 137 x 1.625 = 222.6, each rounded to the nearest pixel.
        QCOMPARE(about.size(), QSize(362, 223)); // 241 x 137 dialog units

        QCOMPARE(about.titleLabel->text(), QStringLiteral("Trellion v5.0"));
        QCOMPARE(about.titleLabel->font().family(), QStringLiteral("Verdana"));
        QVERIFY(about.titleLabel->font().bold());
        QCOMPARE(about.titleLabel->palette().color(QPalette::WindowText), QColor(Qt::black));

        HyperlinkLabel* link = about.webLink;
        QCOMPARE(link->text(), QString::fromUtf8(MakerSiteName));
        QVERIFY(link->font().underline());
        QVERIFY(!link->font().bold());
        QCOMPARE(link->textColour().rgb(), qRgb(0, 0, 255));
        QCOMPARE(link->toolTip(),
                 QStringLiteral("Click here to get the latest version of Trellion"));
        hover(link, {2, 2});
        QCOMPARE(link->textColour().rgb(), qRgb(255, 0, 0));

        checkReliefAndNoise(about);
        for (const int id : {ui::IdAboutMakerLine1, ui::IdAboutMakerLine2, ui::IdAboutCopyright}) {
            QVERIFY(patternPixels(about, about.item(id)) > 20);
        }
        // The logo at its own size.
        const QList<QLabel*> labels = about.findChildren<QLabel*>();
        // The logo is searched for by its size among all labels. A label without a picture reports
        // an empty size and cannot match.
        const bool logoShown = std::any_of(labels.begin(), labels.end(), [](QLabel* label) {
            return label->pixmap().size() == QSize(64, 64);
        });
        QVERIFY(logoShown);

        // A click opens the product page; the box stays open.
        about.show();
        QVERIFY(QTest::qWaitForWindowExposed(&about));
        QTest::mouseClick(link, Qt::LeftButton, {}, QPoint(3, 3));
        QCOMPARE(opener.opened, QStringList{QString::fromUtf8(ProductPageUrl)});
        // This proves something only because the box was shown first; a box never shown would be
        // invisible anyway.
        QVERIFY(about.isVisible());
    }

    void aboutBoxClosesWithEnterAndEsc_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("result");
        QTest::newRow("Esc") << int(Qt::Key_Escape) << int(QDialog::Rejected);
        QTest::newRow("Enter") << int(Qt::Key_Return) << int(QDialog::Accepted);
        // Qt reports the main and the keypad Enter as different keys, so each needs its own row.
        QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << int(QDialog::Accepted);
    }
    void aboutBoxClosesWithEnterAndEsc()
    {
        QFETCH(int, key);
        QFETCH(int, result);
        AboutBox about;
        about.initialise();
        // A new dialog already has the result 0, which equals Rejected. Starting from -1 means
        // that the Esc row passes only if the key really set the result.
        about.setResult(-1);
        about.show();
        QVERIFY(QTest::qWaitForWindowExposed(&about));
        QTest::keyClick(&about, static_cast<Qt::Key>(key));
        QVERIFY(!about.isVisible());
        QCOMPARE(about.result(), result);
    }
};

// Supplies main() with a QApplication, which widgets need. The moc output is included after it
// because the Q_OBJECT class is defined in this source file and must be complete by then.
QTEST_MAIN(TestWindowLook)
#include "test_window_look.moc"
