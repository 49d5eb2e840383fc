// The shaded button on a screen with two device pixels to each of its own: its caption and its
// icons use the screen's full resolution.
#include "support/ui_helpers.h"
#include "ui/controls/shade_button.h"
#include "ui/res/resource_ids.h"

#include <QApplication>
#include <QTest>

using namespace trellion;
using namespace trellion::testing;
using namespace trellion::ui;

namespace {

// 2 x 2 blocks of device pixels that are not one colour: none when a drawing made at one
// pixel per unit was merely enlarged.
int mixedBlocks(const QImage& image, const QRect& area)
{
    int mixed = 0;
    for (int y = area.top(); y + 1 <= area.bottom(); y += 2) {
        for (int x = area.left(); x + 1 <= area.right(); x += 2) {
            const QRgb corner = image.pixel(x, y);
            if (image.pixel(x + 1, y) != corner || image.pixel(x, y + 1) != corner ||
                image.pixel(x + 1, y + 1) != corner) {
                ++mixed;
            }
        }
    }
    return mixed;
}

} // namespace

class TestShadeButtonHighDpi final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void captionIsDrawnAtTheScreensResolution()
    {
        QWidget parent;
        parent.setPalette(classicPalette());
        parent.resize(300, 100);
        auto* button = new ShadeButton(&parent);
        button->setGeometry(10, 10, 141, 39);
        button->setText(QStringLiteral("Start Scan"));
        button->attach(ButtonStyle{});
        button->SetFaceFont(QStringLiteral("MS Shell Dlg"), 15, 600, false, false);
        button->PrepareShading(8, 20, 5);
        QCOMPARE(button->devicePixelRatioF(), 2.0);

        const QImage image = button->grab().toImage().convertToFormat(QImage::Format_RGB32);
        QCOMPARE(image.size(), QSize(282, 78));
        // The caption's band, inside the border and away from the face's edges.
        const QRect caption(20, 20, 242, 38);
        QVERIFY2(mixedBlocks(image, caption) > 40,
                 qPrintable(QString::number(mixedBlocks(image, caption))));
    }

    void iconIsDrawnAtTheScreensResolution()
    {
        QWidget parent;
        parent.setPalette(classicPalette());
        parent.resize(300, 100);
        auto* button = new ShadeButton(&parent);
        button->setGeometry(10, 10, 141, 39);
        button->attach(ButtonStyle{});
        button->PrepareShading(8, 20, 5);
        button->LoadIcons(ui::IconScanNormal, Placement::Left, ui::IconScanDisabled,
                          ui::IconScanHover, 4);
        QCOMPARE(button->iconRect().size(), QSize(26, 26));

        const QImage image = button->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QRect icon(button->iconRect().topLeft() * 2, button->iconRect().size() * 2);
        QVERIFY2(mixedBlocks(image, icon) > 40,
                 qPrintable(QString::number(mixedBlocks(image, icon))));
    }
};

int main(int argc, char* argv[])
{
    // Set before the application reads it.
    qputenv("QT_SCALE_FACTOR", "2");
    QApplication application(argc, argv);
    TestShadeButtonHighDpi test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_shade_button_hidpi.moc"
