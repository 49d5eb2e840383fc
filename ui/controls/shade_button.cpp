#include "ui/controls/shade_button.h"

#include "ui/controls/dialog_group.h"
#include "ui/controls/edge_painter.h"
#include "ui/controls/shade_bitmap_draw.h"
#include "ui/controls/system_colours.h"
#include "ui/platform/font_factory.h"
#include "ui/res/image_loader.h"

#include <QCoreApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <QtMath>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace trellion::ui {
namespace {

constexpr shade::Rgb TintGreen{0, 170, 0};

QRect toQRect(const EdgeRect& rect)
{
    return {rect.left, rect.top, rect.width(), rect.height()};
}

// A dotted line: palette index 0 (shadow) and 255 (highlight) by turns.
void fillDotted(shade::ShadeBitmap& line)
{
    if (!line.IsAllocated()) {
        return;
    }
    std::uint8_t* pixels = line.Pixels();
    for (int y = 0; y < line.Height(); ++y) {
        for (int x = 0; x < line.Width(); ++x) {
            const bool odd = (line.Width() > 1 ? x : y) % 2 == 1;
            pixels[static_cast<std::ptrdiff_t>(y) * line.RowBytes() + x] = odd ? 255 : 0;
        }
    }
}

} // namespace

ShadeButton::ShadeButton(QWidget* parent)
    : QPushButton(parent), m_textColour(palette().color(QPalette::ButtonText)),
      m_hoverTextColour(m_textColour)
{
    m_tipTimer.setSingleShot(true);
    m_tipTimer.setInterval(TipDelayMs);
    connect(&m_tipTimer, &QTimer::timeout, this, &ShadeButton::showTip);
}

ShadeButton::~ShadeButton() = default;

void ShadeButton::attach(const ButtonStyle& style)
{
    m_kind = style.kind;
    m_flat = style.flat;
    m_shiftWhenPressed = style.kind == ButtonKind::Push || style.pushLike;
    switch (style.caption) {
    case Placement::Left:
        m_textFormat = Qt::AlignLeft;
        break;
    case Placement::Right:
        m_textFormat = Qt::AlignRight;
        break;
    case Placement::Centre:
        m_textFormat = Qt::AlignHCenter;
        break;
    }
    m_textFormat |= Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextShowMnemonic;
    if (!m_shiftWhenPressed) {
        m_border = false; // check boxes and radio buttons without the push-like style
    }
    // Moves without a pressed button start the hover look; every pixel is painted here.
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

bool ShadeButton::SetFaceFont(const QString& faceName, int height, int weight, bool italic,
                              bool underline)
{
    if (!m_faceFont) {
        m_faceFont.emplace();
    }
    m_faceFont->faceName = faceName.left(31);
    m_faceFont->height = height;
    m_faceFont->weight = weight;
    m_faceFont->italic = italic;
    m_faceFont->underline = underline;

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
            m_tipTimer.start(); // the pointer has to rest for the delay
        }
        break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
        m_tipTimer.stop();
        QToolTip::hideText();
        break;
    default:
        break;
    }
}

void ShadeButton::showTip()
{
    const QString text = shownTipText();
    if (!m_tipCreated || text.isEmpty()) {
        return;
    }
    QToolTip::showText(QCursor::pos(), text, this, rect(), 10 * TipDelayMs);
}

void ShadeButton::PrepareShading(std::uint8_t granularity, std::uint8_t highlightPercent,
                                 std::uint8_t colouringPercent)
{
    const int width = this->width();
    const int height = this->height();
    const SystemColours colours = systemColours(palette());
    const shade::BevelColours bevel = bevelColours(colours);

    m_focusLineH.Allocate(std::max(width - 2 * m_focusInset - 1, 1), 1, 8);
    m_focusLineV.Allocate(1, std::max(height - 2 * m_focusInset, 1), 8);
    m_faceNormal.Allocate(width, height, 8);
    m_focusLineH.LoadBevelPalette(bevel);
    m_focusLineV.LoadBevelPalette(bevel);
    m_faceNormal.LoadBevelPalette(bevel);
    m_faceNormal.TintPalette(TintGreen, colouringPercent);
    fillDotted(m_focusLineH);
    fillDotted(m_focusLineV);
    m_faceNormal.FillSoftBump(granularity);
    m_faceDisabled.CopyFrom(m_faceNormal);
    m_faceHover.CopyFrom(m_faceNormal);
    m_faceHover.TintPalette(toRgb(colours.highlight), highlightPercent);
    // The pressed face is the lightened hover face.
    m_facePressed.CopyFrom(m_faceHover);
    update();
}

void ShadeButton::SetHoverTextColour(shade::Rgb colour)
{
    m_hoverTextColour = toQColor(colour);
    m_textColour = Qt::black;
    update();
}

void ShadeButton::clearIcons()
{
    m_icon = QPixmap();
    m_iconPressed = QPixmap();
    m_iconHover = QPixmap();
    m_iconDisabled = QPixmap();
    m_iconRect = QRect();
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
    clearIcons();
    if (normal.isNull()) {
        return; // no icons: the caption keeps the whole width
    }
    m_icon = normal;
    // Icons are placed by their centre, as their hotspot lies there.
    const QSize size = normal.deviceIndependentSize().toSize();
    const int xHotspot = size.width() / 2;
    const int yHotspot = size.height() / 2;
    m_iconRect = QRect(0, 0, 2 * xHotspot, 2 * yHotspot);
    const int dy = std::max(height() / 2 - yHotspot, 0);
    int dx = 0;
    m_iconPlacement = placement;
    switch (placement) {
    case Placement::Left:
        dx = m_focusInset + leftMargin;
        break;
    case Placement::Right:
        dx = width() - 2 * xHotspot - m_focusInset;
        break;
    case Placement::Centre:
        dx = std::max(width() / 2 - xHotspot, 0);
        break;
    }
    m_iconRect.translate(dx, dy);
    m_iconPressed = m_icon;
    m_iconHover = hover.isNull() ? m_icon : hover;
    m_iconDisabled = disabled;
    update();
}

void ShadeButton::SetCheck(int check)
{
    m_checked = check != 0 && m_kind != ButtonKind::Push;
    if (m_kind == ButtonKind::Radio && m_checked) {
        // Posted, so the others repaint after the current event is handled.
        for (QWidget* other : otherGroupItems(this)) {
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
            m_checked = false;
            popTip();
            update();
        }
        return true;
    }
    if (event->type() == QEvent::ToolTip) {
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
    const int width = this->width();
    const int height = this->height();
    if (width <= 0 || height <= 0) {
        return;
    }
    const SystemColours colours = systemColours(palette());
    EdgeRect r{0, 0, width, height};
    EdgeRect caption{r.left + m_focusInset + 2, r.top, r.right - m_focusInset - 2, r.bottom};

    // Drawn at the screen's pixel density, so that captions and icons stay sharp on high-DPI
    // screens; the painter below still works in the button's own units.
    const qreal ratio = target.device() != nullptr ? target.device()->devicePixelRatioF() : 1.0;
    QImage offscreen(qCeil(width * ratio), qCeil(height * ratio), QImage::Format_RGB32);
    offscreen.setDevicePixelRatio(ratio);
    offscreen.fill(colours.face);
    QPainter painter(&offscreen);
    painter.setFont(captionFont());

    if (!m_icon.isNull()) {
        if (m_iconPlacement == Placement::Left) {
            caption.left += m_iconRect.width();
        } else if (m_iconPlacement == Placement::Right) {
            caption.right -= m_iconRect.width();
        } else {
            caption.top += m_iconRect.y() + m_iconRect.height(); // the caption goes under it
            caption.bottom -= m_focusInset + 1;
        }
    }

    QColor captionColour;
    if (state.disabled) {
        if (!DrawAt(m_faceDisabled, &painter, 0, 0)) {
            painter.fillRect(toQRect(r), colours.face);
        }
        if (!m_iconDisabled.isNull()) {
            painter.drawPixmap(m_iconRect.topLeft(), m_iconDisabled);
        } else if (!m_icon.isNull()) {
            drawGreyedPixmap(painter, m_iconRect.topLeft(), m_icon, colours);
        }
        if (m_border && !m_flat) {
            drawEdge(painter, r, Edge::Raised, colours);
        }
        // Engraved: a highlight copy, then the grey caption one pixel up and left.
        painter.setPen(colours.highlight);
        painter.drawText(toQRect(caption), m_textFormat, text());
        caption = caption.moved(-1, -1);
        captionColour = colours.grayText;
    } else {
        if (state.selected || m_checked) {
            const int b = m_border ? 1 : 0;
            if (!DrawAt(m_facePressed, &painter, b, b)) {
                painter.fillRect(toQRect(r), colours.face);
            }
            if (!m_iconPressed.isNull()) {
                const int shift = m_shiftWhenPressed ? 1 : 0;
                painter.drawPixmap(m_iconRect.topLeft() + QPoint(shift, shift), m_iconPressed);
            }
            if (m_shiftWhenPressed) {
                caption = caption.moved(1, 1);
            }
            if (m_border) {
                if (m_flat) {
                    draw3dRect(painter, r, colours.shadow, colours.highlight);
                } else {
                    drawEdge(painter, r, Edge::Sunken, colours);
                }
            }
        } else {
            if (m_faceNormal.IsAllocated()) {
                const bool hoverFace = m_hovering && m_faceHover.IsAllocated();
                DrawAt(hoverFace ? m_faceHover : m_faceNormal, &painter, 0, 0);
            } else {
                painter.fillRect(toQRect(r), colours.face);
            }
            const QPixmap& icon = m_hovering && !m_iconHover.isNull() ? m_iconHover : m_icon;
            if (!icon.isNull()) {
                painter.drawPixmap(m_iconRect.topLeft(), icon);
            }
            if (m_border && (m_hovering || !m_flat)) {
                if (state.isDefault) {
                    drawEdge(painter, r, Edge::Sunken, colours);
                    r = r.shrunk(1);
                    drawEdge(painter, r, Edge::Raised, colours);
                } else if (m_flat) {
                    draw3dRect(painter, r, colours.highlight, colours.shadow);
                } else {
                    drawEdge(painter, r, Edge::Raised, colours);
                }
            }
        }
        if (state.focus && m_focusInset > 0) {
            r = r.shrunk(m_focusInset);
            DrawAt(m_focusLineH, &painter, r.left + 1, r.top);
            DrawAt(m_focusLineH, &painter, r.left + 1, r.bottom);
            DrawAt(m_focusLineV, &painter, r.left, r.top + 1);
            DrawAt(m_focusLineV, &painter, r.right, r.top + 1);
        }
        captionColour = m_hovering ? m_hoverTextColour : m_textColour;
    }
    painter.setPen(captionColour);
    painter.drawText(toQRect(caption), m_textFormat, text());
    painter.end();
    target.drawImage(0, 0, offscreen);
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
    if (event->button() == Qt::LeftButton && m_kind != ButtonKind::Push && m_tracking &&
        hitButton(event->position().toPoint())) {
        SetCheck(m_kind == ButtonKind::CheckBox ? !m_checked : 1);
    }
    relayToTip(QEvent::MouseButtonRelease);
    if (event->button() == Qt::LeftButton) {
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
    m_tracking = false;
    QPushButton::focusOutEvent(event);
}

void ShadeButton::keyPressEvent(QKeyEvent* event)
{
    if (m_kind != ButtonKind::Push && event->key() == Qt::Key_Space) {
        SetCheck(m_kind == ButtonKind::CheckBox ? !m_checked : 1);
    }
    QPushButton::keyPressEvent(event);
}

void ShadeButton::leaveEvent(QEvent* event)
{
    m_hovering = false;
    m_tipTimer.stop();
    update();
    QPushButton::leaveEvent(event);
}

} // namespace trellion::ui
