/*
 * A push button that keeps its own hover, check and press-tracking state and leaves the drawing to
 * m_painter. Mouse and key handlers update that state and request a repaint; paintEvent() combines
 * it with Qt's enabled, down, focus and default flags and passes the result on through DrawItem().
 * Radio buttons clear their group by posting GroupUncheckEvent to the other items, which event()
 * handles. Tips run on a private timer instead of Qt's tooltip event. attach() sets the kind,
 * which decides whether clicks and Space change the check.
 */
#include "ui/controls/shade_button.h"

#include "ui/controls/dialog_group.h"
#include "ui/controls/system_colours.h"
#include "ui/platform/font_factory.h"
#include "ui/res/image_loader.h"

#include <QCoreApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

using namespace Qt::StringLiterals;

namespace trellion::ui {

ShadeButton::ShadeButton(QWidget* parent) : QPushButton(parent)
{
    const QColor text = palette().color(QPalette::ButtonText);
    // Both colours are equal, so hovering leaves the caption unchanged until SetHoverTextColour()
    // is called.
    m_painter.setCaptionColours(text, text);
    m_tipTimer.setSingleShot(true);
    m_tipTimer.setInterval(TipDelayMs);
    connect(&m_tipTimer, &QTimer::timeout, this, &ShadeButton::showTip);
}

ShadeButton::~ShadeButton() = default;

void ShadeButton::attach(const ButtonStyle& style)
{
    m_kind = style.kind;
    m_painter.setLook(style.caption, style.kind == ButtonKind::Push || style.pushLike, style.flat);
    // Moves without a pressed button start the hover look; every pixel is painted here.
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

bool ShadeButton::SetFaceFont(const QString& faceName, int height, int weight, bool italic,
                              bool underline)
{
    m_faceFont = FaceFont{faceName.left(31), height, weight, italic, underline};
    // Built once here and kept, so captionFont() need not create it for each paint.
    m_font = createFont(m_faceFont->faceName, m_faceFont->height, m_faceFont->weight,
                        m_faceFont->italic, m_faceFont->underline);
    update();
    return true;
}

QFont ShadeButton::captionFont() const
{
    if (m_font) {
        return *m_font;
    }
    // The stock GUI font: "MS Shell Dlg", 8 points.
    return createFont(u"MS Shell Dlg"_s, -11, 400);
}

QString ShadeButton::shownTipText() const
{
    // The checked text is used only when there is one; otherwise a checked button shows the
    // ordinary text.
    return m_checked && !m_tipTextChecked.isEmpty() ? m_tipTextChecked : m_tipText;
}

void ShadeButton::SetTipTexts(const QString& text, const QString& textWhenChecked)
{
    m_tipText = text;
    m_tipTextChecked = textWhenChecked;
    // The first call creates the tip with its short delay; later calls only change its text.
    m_tipCreated = true;
}

// A tip on screen is taken down; the next one shows the text for the new check state.
void ShadeButton::popTip()
{
    if (m_tipCreated && QToolTip::isVisible()) {
        QToolTip::hideText();
    }
}

void ShadeButton::relayToTip(QEvent::Type type)
{
    if (!m_tipCreated) {
        return;
    }
    switch (type) {
    case QEvent::MouseMove:
        if (!QToolTip::isVisible()) {
            // Each move restarts the single-shot timer, so a moving pointer keeps postponing the
            // tip.
            m_tipTimer.start(); // the pointer has to rest for the delay
        }
        break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
        // Stops a pending tip as well as hiding a visible one, so none appears just after a click.
        m_tipTimer.stop();
        QToolTip::hideText();
        break;
    default:
        break;
    }
}

void ShadeButton::showTip()
{
    // The text is chosen when the timer fires, so a check change during the delay is reflected.
    const QString text = shownTipText();
    if (!m_tipCreated || text.isEmpty()) {
        return;
    }
    QToolTip::showText(QCursor::pos(), text, this, rect(), 10 * TipDelayMs);
}

void ShadeButton::PrepareShading(std::uint8_t granularity, std::uint8_t highlightPercent,
                                 std::uint8_t colouringPercent)
{
    // Uses the button's size and palette at the time of the call, so both should be set
    // beforehand.
    m_painter.prepareShading(size(), systemColours(palette()), granularity, highlightPercent,
                             colouringPercent);
    update();
}

void ShadeButton::SetHoverTextColour(shade::Rgb colour)
{
    // This also sets the ordinary caption to black, replacing the palette colour from the
    // constructor.
    m_painter.setCaptionColours(Qt::black, toQColor(colour));
    update();
}

void ShadeButton::LoadIcons(int normalId, Placement placement, int disabledId, int hoverId,
                            int leftMargin)
{
    // At the screen's pixel density, as the faces are drawn.
    const qreal ratio = devicePixelRatioF();
    LoadIcons(loadImage(normalId, ratio), placement,
              disabledId != 0 ? loadImage(disabledId, ratio) : QPixmap(),
              hoverId != 0 ? loadImage(hoverId, ratio) : QPixmap(), leftMargin);
}

void ShadeButton::LoadIcons(const QPixmap& normal, Placement placement, const QPixmap& disabled,
                            const QPixmap& hover, int leftMargin)
{
    m_painter.setIcons(size(), normal, placement, disabled, hover, leftMargin);
    if (!normal.isNull()) {
        update();
    }
}

void ShadeButton::setCheck(int check)
{
    // Push buttons never hold a check, whatever value is passed.
    m_checked = check != 0 && m_kind != ButtonKind::Push;
    // Only checking clears the others; unchecking a radio button can leave its group with none
    // checked.
    if (m_kind == ButtonKind::Radio && m_checked) {
        // Posted, so the others repaint after the current event is handled.
        for (QWidget* other : otherGroupItems(this)) {
            // Each receiver needs its own event, because the queue takes ownership and deletes it
            // after delivery.
            QCoreApplication::postEvent(other, new QEvent(GroupUncheckEvent));
        }
    }
    popTip();
    update();
}

bool ShadeButton::event(QEvent* event)
{
    if (event->type() == GroupUncheckEvent) {
        if (m_checked) {
            // Cleared directly instead of through setCheck(), since only a button that becomes
            // checked has to notify its group.
            m_checked = false;
            popTip();
            update();
        }
        return true;
    }
    if (event->type() == QEvent::ToolTip) {
        // Consuming the event keeps Qt from showing a second tip.
        return true; // the tip shows after its own shorter delay (showTip)
    }
    return QPushButton::event(event);
}

void ShadeButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    ItemState state;
    state.disabled = !isEnabled();
    state.selected = isDown();
    state.focus = hasFocus();
    state.isDefault = isDefault();
    DrawItem(painter, state);
}

void ShadeButton::DrawItem(QPainter& target, const ItemState& state)
{
    ShadeButtonState shown;
    shown.size = size();
    shown.text = text();
    shown.font = captionFont();
    shown.colours = systemColours(palette());
    shown.disabled = state.disabled;
    shown.selected = state.selected;
    shown.focus = state.focus;
    shown.isDefault = state.isDefault;
    shown.hovering = m_hovering;
    shown.checked = m_checked;
    m_painter.paint(target, shown);
}

void ShadeButton::mousePressEvent(QMouseEvent* event)
{
    relayToTip(QEvent::MouseButtonPress);
    if (event->button() != Qt::LeftButton) {
        QPushButton::mousePressEvent(event);
        return;
    }
    m_hovering = false; // a press ends the hover look until the pointer moves again
    QPushButton::mousePressEvent(event);
    m_tracking = true;
}

void ShadeButton::mouseReleaseEvent(QMouseEvent* event)
{
    // The check changes before the base class handles the release, so slots connected to clicked()
    // already see the new state. It needs a left press that is still tracked and a release over
    // the button; a radio button passes 1 and so stays checked when clicked again.
    if (event->button() == Qt::LeftButton && m_kind != ButtonKind::Push && m_tracking &&
        hitButton(event->position().toPoint())) {
        setCheck(m_kind == ButtonKind::CheckBox ? !m_checked : 1);
    }
    relayToTip(QEvent::MouseButtonRelease);
    if (event->button() == Qt::LeftButton) {
        // Cleared ahead of the base call, because clicked() handlers run inside it.
        m_tracking = false;
    }
    QPushButton::mouseReleaseEvent(event);
}

void ShadeButton::mouseMoveEvent(QMouseEvent* event)
{
    relayToTip(QEvent::MouseMove);
    if (m_tracking && (event->buttons() & Qt::LeftButton)) {
        // The pushed look follows the pointer while the press lasts.
        const bool over = hitButton(event->position().toPoint());
        if (over != isDown()) {
            setDown(over);
            update();
        }
    } else if (!m_hovering) {
        m_hovering = true;
        update();
    }
    QPushButton::mouseMoveEvent(event);
}

void ShadeButton::mouseDoubleClickEvent(QMouseEvent* event)
{
    // A double click is a second press.
    mousePressEvent(event);
}

void ShadeButton::focusOutEvent(QFocusEvent* event)
{
    // Losing focus abandons the press: a later release no longer changes the check.
    m_tracking = false;
    QPushButton::focusOutEvent(event);
}

void ShadeButton::keyPressEvent(QKeyEvent* event)
{
    if (m_kind != ButtonKind::Push && event->key() == Qt::Key_Space) {
        // Space changes the check on key down, before the base class emits clicked() on key up.
        setCheck(m_kind == ButtonKind::CheckBox ? !m_checked : 1);
    }
    QPushButton::keyPressEvent(event);
}

void ShadeButton::leaveEvent(QEvent* event)
{
    m_hovering = false;
    // Without this, a tip could still appear after the pointer has left.
    m_tipTimer.stop();
    update();
    QPushButton::leaveEvent(event);
}

} // namespace trellion::ui
