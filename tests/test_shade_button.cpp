/*
 * Checks the shaded button by what it draws and how it reacts. Host places buttons on a parent
 * with the classic palette; a test sets one up, renders it to an image and measures ink, icon
 * colours and edge rows in it. Mouse and key events from Qt Test drive hover, press, check state
 * and tip. Radio buttons tell their group through posted events, so those tests must run the event
 * loop before they look at the other buttons.
 */
#include "support/ui_helpers.h"
#include "ui/controls/dialog_group.h"
#include "ui/controls/shade_button.h"
#include "ui/res/resource_ids.h"

#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>

using namespace trellion;
using namespace trellion::testing;
using namespace trellion::shade;
using namespace trellion::ui;

namespace {

constexpr QRgb Face = 0xFFC0C0C0;
// A colour that neither the classic greys nor the caption use, so its bounds in an image are those
// of the icon.
constexpr QRgb Magenta = 0xFFFF00FF;
// A caption that is one solid block of ink.
const QString Block = QStringLiteral("\u2588\u2588");

// Owns the buttons through the parent widget, so the pointers from button() are valid until the
// Host goes out of scope. Buttons of one Host lie on the same spot, which does no harm to tests
// that render each by itself.
struct Host
{
    QWidget parent;
    Host()
    {
        parent.setPalette(classicPalette());
        parent.resize(400, 300);
    }
    ShadeButton* button(const ButtonStyle& style, const QString& caption = Block,
                        QSize size = {120, 36})
    {
        // The 120 x 36 default size is what many of the pixel positions below are worked out from.
        // A button made after the parent was shown stays hidden until show() is called on it.
        auto* button = new ShadeButton(&parent);
        button->setGeometry(QRect(QPoint(10, 10), size));
        button->setText(caption);
        button->attach(style);
        button->SetHoverTextColour(Rgb{255, 0, 0}); // caption black, red on hover
        return button;
    }
};

QPixmap solidIcon(QSize size, QColor colour)
{
    QPixmap pixmap(size);
    pixmap.fill(colour);
    return pixmap;
}

bool isDark(QRgb pixel)
{
    // Darker than the face's 192 in grey. The highlight of an engraved caption is ink as well, but
    // lies above that value.
    return qGray(pixel) < qGray(Face);
}

} // namespace

class TestShadeButton final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void disabledCaptionIsEngraved()
    {
        Host host;
        ShadeButton* button = host.button(ButtonStyle{});
        const QImage enabled = render(button);
        button->setEnabled(false);
        const QImage disabled = render(button);
        const int width = button->width();
        const int height = button->height();

        // Inside the border only.
        const Span enabledRow = inkAlongRow(enabled, height / 2, 3, width - 3, Face);
        // A first column above 0 means that ink was found at all. The middle of the span then
        // gives a column that surely crosses the caption block.
        QVERIFY(enabledRow.first > 0);
        const int column = (enabledRow.first + enabledRow.last) / 2;
        const Span enabledColumn = inkAlongColumn(enabled, column, 3, height - 3, Face);
        const Span row = inkAlongRow(disabled, height / 2, 3, width - 3, Face);
        const Span columnSpan = inkAlongColumn(disabled, column, 3, height - 3, Face);

        // The grey caption sits one pixel up and left of where the enabled one is drawn ...
        QCOMPARE(row.first, enabledRow.first - 1);
        QCOMPARE(columnSpan.first, enabledColumn.first - 1);
        // The first pixels of the glyph may be softened by antialiasing, so the exact shadow grey
        // is asked for one pixel further in.
        QVERIFY(isDark(disabled.pixel(row.first + 1, height / 2)));
        QCOMPARE(disabled.pixel(row.first + 2, height / 2), 0xFF808080u);
        // ... over a highlight copy that shows below and to the right of it.
        QCOMPARE(row.last, enabledRow.last);
        QVERIFY(qGray(disabled.pixel(row.last, height / 2)) > qGray(Face));
        QCOMPARE(columnSpan.last, enabledColumn.last);
        QVERIFY(qGray(disabled.pixel(column, columnSpan.last)) > qGray(Face));
        // The enabled caption has no highlight at all.
        QVERIFY(boundsOf(enabled.copy(3, 3, width - 6, height - 6), 0xFFFFFFFF).isEmpty());
    }

    void disabledIconIsTheDisabledOneOrTheNormalGreyed()
    {
        Host host;
        ShadeButton* button = host.button(ButtonStyle{}, QString());
        // The pixmap after the placement is the one for the disabled state, and the one after that
        // is for hovering. Blue and magenta show which of them was drawn.
        button->LoadIcons(solidIcon({10, 10}, Qt::magenta), Placement::Left,
                          solidIcon({10, 10}, Qt::blue), QPixmap(), 0);
        button->setEnabled(false);
        QImage image = render(button);
        QVERIFY(!boundsOf(image, 0xFF0000FF).isEmpty());
        QVERIFY(boundsOf(image, Magenta).isEmpty());

        // A second LoadIcons replaces the whole set, so the blue icon is gone and the disabled
        // button has to derive its look from the normal one.
        button->LoadIcons(solidIcon({10, 10}, Qt::magenta), Placement::Left, QPixmap(), QPixmap(),
                          0);
        image = render(button);
        // Greyed: the shape embossed in shadow and highlight, no colour left.
        QVERIFY(boundsOf(image, Magenta).isEmpty());
        // The image is cut to the icon first, because the button's raised edge uses the same
        // shadow grey and would widen the bounds.
        const QRect shadow = boundsOf(image.copy(button->iconRect()), 0xFF808080);
        QCOMPARE(shadow.size(), QSize(10, 10));
        // The highlight copy is shifted by (1, 1), so its last pixel lies just outside the icon's
        // corner, where the shadow copy does not cover it.
        QCOMPARE(image.pixel(button->iconRect().bottomRight() + QPoint(1, 1)), 0xFFFFFFFFu);
    }

    void pressedFaceShiftsIconAndCaption()
    {
        Host host;
        ShadeButton* withIcon = host.button(ButtonStyle{}, QString());
        withIcon->LoadIcons(solidIcon({10, 10}, Qt::magenta), Placement::Left, QPixmap(), QPixmap(),
                            2);
        const QRect iconAtRest = boundsOf(render(withIcon), Magenta);
        withIcon->setDown(true);
        QCOMPARE(boundsOf(render(withIcon), Magenta), iconAtRest.translated(1, 1));

        ShadeButton* withCaption = host.button(ButtonStyle{});
        // Leaves out the three border pixels, since the edge's dark shadow is as black as the
        // caption.
        const QRect inside = withCaption->rect().adjusted(3, 3, -3, -3);
        const QRect captionAtRest = boundsOf(render(withCaption).copy(inside), 0xFF000000);
        QVERIFY(!captionAtRest.isEmpty());
        withCaption->setDown(true);
        const QImage pressed = render(withCaption);
        QCOMPARE(boundsOf(pressed.copy(inside), 0xFF000000), captionAtRest.translated(1, 1));
        // Sunken edge: shadow outside top-left, dark shadow inside.
        QCOMPARE(pressed.pixel(60, 0), 0xFF808080u);
        QCOMPARE(pressed.pixel(60, 1), 0xFF000000u);
    }

    void edgesAtRest_data()
    {
        QTest::addColumn<bool>("isDefault");
        QTest::addColumn<QList<QRgb>>("top");    // rows 0, 1, 2 at mid-width
        QTest::addColumn<QList<QRgb>>("bottom"); // rows h-1, h-2, h-3
        QTest::newRow("raised") << false << QList<QRgb>{0xFFDFDFDF, 0xFFFFFFFF, Face}
                                << QList<QRgb>{0xFF000000, 0xFF808080, Face};
        // Sunken outside, raised inside.
        QTest::newRow("default: double edge")
            << true << QList<QRgb>{0xFF808080, 0xFFDFDFDF, 0xFFFFFFFF}
            << QList<QRgb>{0xFFFFFFFF, 0xFF000000, 0xFF808080};
    }
    void edgesAtRest()
    {
        QFETCH(bool, isDefault);
        QFETCH(QList<QRgb>, top);
        QFETCH(QList<QRgb>, bottom);
        Host host;
        ShadeButton* button = host.button(ButtonStyle{}, QString());
        button->setDefault(isDefault);
        const QImage image = render(button);
        const int x = button->width() / 2;
        const int h = button->height();
        // The list is in parentheses because the macro would otherwise split its arguments at the
        // commas inside the braces.
        QCOMPARE((QList<QRgb>{image.pixel(x, 0), image.pixel(x, 1), image.pixel(x, 2)}), top);
        QCOMPARE((QList<QRgb>{image.pixel(x, h - 1), image.pixel(x, h - 2), image.pixel(x, h - 3)}),
                 bottom);
    }

    void focusRectangleLiesOnePixelFurtherInOnADefaultButton()
    {
        Host host;
        ShadeButton* plain = host.button(ButtonStyle{}, QString());
        ShadeButton* defaultButton = host.button(ButtonStyle{}, QString());
        defaultButton->setDefault(true);
        for (ShadeButton* button : {plain, defaultButton}) {
            // The focus line is looked for in the shadow and highlight ends of the ramp, so the
            // buttons need their shading before they are rendered.
            button->PrepareShading(8, 20, 5);
        }
        host.parent.show();
        host.parent.activateWindow();
        // A widget gets the keyboard focus only in an active window, so without this wait setFocus
        // could have no effect yet.
        QVERIFY(QTest::qWaitForWindowActive(&host.parent));
        auto focusTop = [](ShadeButton* button) {
            button->setFocus();
            if (!button->hasFocus()) {
                // Differs from the -1 for a line that was not found, so a failure tells which of
                // the two went wrong.
                return -2;
            }
            const QImage image = render(button);
            // The dotted line alternates the shadow and highlight ends of the ramp.
            for (int y = 2; y < 10; ++y) {
                // A row counts as the focus line when four neighbouring pixels alternate a, b, a,
                // b. That keeps the solid edge lines from matching, as their neighbours are equal.
                const QRgb a = image.pixel(10, y);
                const QRgb b = image.pixel(11, y);
                if ((a == 0xFF808080u && b == 0xFFFFFFFFu) ||
                    (a == 0xFFFFFFFFu && b == 0xFF808080u)) {
                    if (image.pixel(12, y) == a && image.pixel(13, y) == b) {
                        return y;
                    }
                }
            }
            return -1;
        };
        QCOMPARE(focusTop(plain), 4);
        QCOMPARE(focusTop(defaultButton), 5);
    }

    void iconPlacement_data()
    {
        QTest::addColumn<Placement>("placement");
        QTest::addColumn<int>("margin");
        QTest::addColumn<QRect>("iconRect");
        // 120 x 36 button, 10 x 10 icon: centred vertically at 36 / 2 - 5.
        QTest::newRow("left: inset + margin") << Placement::Left << 6 << QRect(10, 13, 10, 10);
        QTest::newRow("right ignores the margin")
            << Placement::Right << 6 << QRect(106, 13, 10, 10);
        QTest::newRow("centre") << Placement::Centre << 6 << QRect(55, 13, 10, 10);
    }
    void iconPlacement()
    {
        QFETCH(Placement, placement);
        QFETCH(int, margin);
        QFETCH(QRect, iconRect);
        Host host;
        ShadeButton* button = host.button(ButtonStyle{});
        button->LoadIcons(solidIcon({10, 10}, Qt::magenta), placement, QPixmap(), QPixmap(),
                          margin);
        // The reported rectangle and the pixels drawn are both checked, since either could be
        // wrong without the other.
        QCOMPARE(button->iconRect(), iconRect);
        QCOMPARE(boundsOf(render(button), Magenta), iconRect);
    }

    void captionMakesRoomForTheIcon()
    {
        Host host;
        ShadeButton* bare = host.button(ButtonStyle{.caption = Placement::Left});
        ShadeButton* withIcon = host.button(ButtonStyle{.caption = Placement::Left});
        withIcon->LoadIcons(solidIcon({10, 10}, Qt::magenta), Placement::Left, QPixmap(), QPixmap(),
                            0);
        const int y = bare->height() / 2;
        const int bareStart = inkAlongRow(render(bare), y, 3, 117, Face).first;
        // The search starts at 16 because the icon, at inset 4 and margin 0, fills columns 4 to 13
        // and would itself be taken for ink.
        const int iconStart = inkAlongRow(render(withIcon), y, 16, 117, Face).first;
        QCOMPARE(iconStart, bareStart + 10);

        // Centred: the caption goes below the icon.
        ShadeButton* above = host.button(ButtonStyle{}, Block, {120, 60});
        above->LoadIcons(solidIcon({10, 10}, Qt::magenta), Placement::Centre, QPixmap(), QPixmap(),
                         0);
        const QRect icon = above->iconRect();
        // Cutting off the border moves the origin by 3, so the bounds are moved back to compare
        // them with iconRect in the button's own coordinates.
        const QRect caption =
            boundsOf(render(above).copy(3, 3, 114, 54), 0xFF000000).translated(3, 3);
        QVERIFY(!caption.isEmpty());
        QVERIFY(caption.top() >= icon.y() + icon.height());
    }

    void missingIconLeavesTheButtonWithoutIcons()
    {
        Host host;
        ShadeButton* button = host.button(ButtonStyle{});
        button->LoadIcons(solidIcon({10, 10}, Qt::magenta), Placement::Left, QPixmap(), QPixmap(),
                          0);
        // An id without an icon behind it. The earlier icon must go too, or the button would keep
        // showing a picture that was replaced.
        button->LoadIcons(ui::IconRow + 999, Placement::Left, 0, 0, 0);
        QVERIFY(button->iconRect().isNull());
        QVERIFY(boundsOf(render(button), Magenta).isEmpty());
    }

    void hoverLightensTheFaceAndReddensTheCaption()
    {
        Host host;
        host.parent.show();
        ShadeButton* button = host.button(ButtonStyle{}, QStringLiteral("Scan"));
        button->PrepareShading(8, 20, 5);
        // The disabled pixmap is left empty; the blue one is the hover icon, slightly larger than
        // the normal one.
        button->LoadIcons(solidIcon({10, 10}, Qt::magenta), Placement::Left, QPixmap(),
                          solidIcon({12, 12}, Qt::blue), 0);
        const QRect inside = button->rect().adjusted(3, 3, -3, -3);
        const QImage normal = render(button);
        QCOMPARE(countPixels(normal, isReddish), 0);

        hover(button, {20, 10});
        QVERIFY(button->isHovering());
        const QImage hovering = render(button);
        QVERIFY(countPixels(hovering, isReddish) > 5);
        QVERIFY(!boundsOf(hovering, 0xFF0000FF).isEmpty()); // the hover icon
        QVERIFY(meanGrey(hovering, inside) > meanGrey(normal, inside) + 5);

        // A press ends the hover look; the pressed face is the lightened one too.
        QTest::mousePress(button, Qt::LeftButton, {}, QPoint(20, 10));
        QVERIFY(!button->isHovering());
        QVERIFY(meanGrey(render(button), inside) > meanGrey(normal, inside) + 5);
        QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(20, 10));

        hover(button, {21, 10});
        QVERIFY(button->isHovering());
        leave(button);
        QVERIFY(!button->isHovering());
        QCOMPARE(countPixels(render(button), isReddish), 0);
    }

    void radioKindClearsTheRestOfItsGroup()
    {
        Host host;
        ShadeButton* first = host.button(ButtonStyle{.kind = ButtonKind::Radio});
        // The property marks where a group begins. A group runs from such a button to the one
        // before the next mark, so first, second and third belong together and otherGroup stands
        // alone.
        first->setProperty(GroupStartProperty, true);
        ShadeButton* second = host.button(ButtonStyle{.kind = ButtonKind::Radio});
        auto* label = new QLabel(&host.parent); // not a shaded button: ignores the message
        ShadeButton* third = host.button(ButtonStyle{.kind = ButtonKind::Radio});
        ShadeButton* otherGroup = host.button(ButtonStyle{.kind = ButtonKind::Radio});
        otherGroup->setProperty(GroupStartProperty, true);
        Q_UNUSED(label);

        first->setCheck(1);
        otherGroup->setCheck(1);
        // Delivers the messages of these two checks first, so that what is seen below comes from
        // checking the second button.
        QCoreApplication::processEvents();
        second->setCheck(1);
        // Posted: the others change once the current event is handled.
        QCOMPARE(first->check(), 1);
        QCoreApplication::processEvents();
        QCOMPARE(first->check(), 0);
        QCOMPARE(second->check(), 1);
        QCOMPARE(third->check(), 0);
        QCOMPARE(otherGroup->check(), 1);

        // A click on the last one walks round to the start of the group.
        QTest::mouseClick(third, Qt::LeftButton);
        QCoreApplication::processEvents();
        QCOMPARE(third->check(), 1);
        QCOMPARE(second->check(), 0);
        QCOMPARE(otherGroup->check(), 1);
    }

    void checkStateRules()
    {
        Host host;
        ShadeButton* push = host.button(ButtonStyle{});
        // A plain push button has no check state, so setting it has no effect.
        push->setCheck(1);
        QCOMPARE(push->check(), 0);

        ShadeButton* box = host.button(ButtonStyle{.kind = ButtonKind::CheckBox});
        QSignalSpy clicks(box, &QAbstractButton::clicked);
        // Pressed, dragged off and released outside: nothing changes, no click.
        QTest::mousePress(box, Qt::LeftButton, {}, QPoint(10, 10));
        // The button is 120 wide, so x = 200 is outside it and the press is no longer shown.
        QTest::mouseMove(box, QPoint(200, 10));
        QVERIFY(!box->isDown());
        QTest::mouseRelease(box, Qt::LeftButton, {}, QPoint(200, 10));
        QCOMPARE(box->check(), 0);
        QCOMPARE(clicks.count(), 0);

        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(10, 10));
        QCOMPARE(box->check(), 1);
        QCOMPARE(clicks.count(), 1);
        // A double click is two presses: two toggles.
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(10, 10));
        // The box goes from 1 to 0 with the click and back to 1 with the double-click event. If
        // that second press were ignored, it would end at 0.
        QTest::mouseDClick(box, Qt::LeftButton, {}, QPoint(10, 10));
        QTest::mouseRelease(box, Qt::LeftButton, {}, QPoint(10, 10));
        QCOMPARE(box->check(), 1);

        box->setFocus();
        QTest::keyPress(box, Qt::Key_Space);
        // The space key toggles on the press already; the release just completes the key stroke.
        QCOMPARE(box->check(), 0);
        QTest::keyRelease(box, Qt::Key_Space);

        // A checked check box draws the pressed face without moving its caption.
        const QImage unchecked = render(box);
        box->setCheck(1);
        // Row 18 is the middle of the button. A held button would start its caption one pixel
        // further right; a checked one at rest must not.
        QCOMPARE(inkAlongRow(render(box), 18, 3, 117, Face).first,
                 inkAlongRow(unchecked, 18, 3, 117, Face).first);
    }

    void tipTextFollowsTheCheckState()
    {
        Host host;
        ShadeButton* box = host.button(ButtonStyle{.kind = ButtonKind::CheckBox});
        QVERIFY(!box->hasTip());
        // The first text is shown while the box is unchecked, the second while it is checked.
        box->SetTipTexts(QStringLiteral("Turn it on"), QStringLiteral("Turn it off"));
        QVERIFY(box->hasTip());
        QCOMPARE(box->tipDelay(), 300);
        QCOMPARE(box->shownTipText(), QStringLiteral("Turn it on"));
        box->setCheck(1);
        QCOMPARE(box->shownTipText(), QStringLiteral("Turn it off"));
        // The box is still checked here. With an empty second text the first one serves both
        // states, so the tip does not go blank.
        box->SetTipTexts(QStringLiteral("Turn it on"), QString());
        QCOMPARE(box->shownTipText(), QStringLiteral("Turn it on"));
    }

    void tipShowsAfterThePointerRests()
    {
        Host host;
        host.parent.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host.parent));
        ShadeButton* button = host.button(ButtonStyle{});
        // The parent is already visible, and Qt does not show a child that is added afterwards by
        // itself.
        button->show();
        button->SetTipTexts(QStringLiteral("Click here to close the application"), QString());
        hover(button, {20, 10});
        // The tip comes after a delay, so the check is repeated while events run, until it holds
        // or the time limit passes.
        QTRY_VERIFY(QToolTip::isVisible());
        QCOMPARE(QToolTip::text(), QStringLiteral("Click here to close the application"));
        QTest::mousePress(button, Qt::LeftButton, {}, QPoint(20, 10));
        // Checked without running the event loop again: the press itself must hide the tip, not a
        // later timer.
        QVERIFY(!QToolTip::isVisible());
        QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(20, 10));
    }
};

// Widgets, pixmaps and tool tips need a full QApplication, so the main function without a GUI will
// not do here.
QTEST_MAIN(TestShadeButton)
#include "test_shade_button.moc"
