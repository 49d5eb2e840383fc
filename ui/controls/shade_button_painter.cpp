/*
 * Works out a button's shaded faces, icon positions and text flags ahead of time, then puts them
 * together on each paint. setLook, prepareShading, setCaptionColours and setIcons store what paint
 * reads, and paint, being const, changes none of it. Faces and icon positions are worked out for
 * the size passed in, while paint takes its size from the state, so both have to be prepared again
 * after a resize. Without prepared faces, paint falls back to a plain fill in the face colour. The
 * whole button is drawn into an offscreen image first and reaches the target in one step.
 */
#include "ui/controls/shade_button_painter.h"

#include "ui/controls/edge_painter.h"
#include "ui/controls/shade_bitmap_draw.h"

#include <QImage>
#include <QPainter>
#include <QtMath>
#include <algorithm>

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
    for (int y = 0; y < line.height(); ++y) {
        for (int x = 0; x < line.width(); ++x) {
            // A line wider than one pixel alternates along x, a one-pixel column along y: a column
            // four pixels high becomes 0, 255, 0, 255. Rows are stepped by rowBytes, which need
            // not equal the width.
            const bool odd = (line.width() > 1 ? x : y) % 2 == 1;
            pixels[static_cast<std::ptrdiff_t>(y) * line.rowBytes() + x] = odd ? 255 : 0;
        }
    }
}

} // namespace

void ShadeButtonPainter::setLook(Placement caption, bool shiftWhenPressed, bool flat)
{
    m_flat = flat;
    m_shiftWhenPressed = shiftWhenPressed;
    switch (caption) {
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
    // The switch assigns the horizontal flag afresh, so flags from an earlier call do not pile up;
    // the common flags have to be added after it. TextShowMnemonic turns an & in the caption into
    // an underlined letter.
    m_textFormat |= Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextShowMnemonic;
    if (!m_shiftWhenPressed) {
        m_border = false; // check boxes and radio buttons without the push-like style
    }
}

void ShadeButtonPainter::prepareShading(QSize size, const SystemColours& colours,
                                        std::uint8_t granularity, std::uint8_t highlightPercent,
                                        std::uint8_t colouringPercent)
{
    const int width = size.width();
    const int height = size.height();
    const shade::BevelColours bevel = bevelColours(colours);

    m_focusLineH.Allocate(std::max(width - 2 * m_focusInset - 1, 1), 1, 8);
    m_focusLineV.Allocate(1, std::max(height - 2 * m_focusInset, 1), 8);
    m_faceNormal.Allocate(width, height, 8);
    m_focusLineH.LoadBevelPalette(bevel);
    m_focusLineV.LoadBevelPalette(bevel);
    m_faceNormal.LoadBevelPalette(bevel);
    // Tint and noise go in before the copies, so that all four faces share them; the hover
    // lightening comes after the disabled copy and leaves that face alone.
    m_faceNormal.TintPalette(TintGreen, colouringPercent);
    fillDotted(m_focusLineH);
    fillDotted(m_focusLineV);
    m_faceNormal.FillSoftBump(granularity);
    m_faceDisabled.CopyFrom(m_faceNormal);
    m_faceHover.CopyFrom(m_faceNormal);
    m_faceHover.TintPalette(toRgb(colours.highlight), highlightPercent);
    // The pressed face is the lightened hover face.
    m_facePressed.CopyFrom(m_faceHover);
}

void ShadeButtonPainter::setCaptionColours(const QColor& normal, const QColor& hover)
{
    m_textColour = normal;
    m_hoverTextColour = hover;
}

void ShadeButtonPainter::clearIcons()
{
    m_icon = QPixmap();
    m_iconPressed = QPixmap();
    m_iconHover = QPixmap();
    m_iconDisabled = QPixmap();
    m_iconRect = QRect();
}

void ShadeButtonPainter::setIcons(QSize size, const QPixmap& normal, Placement placement,
                                  const QPixmap& disabled, const QPixmap& hover, int leftMargin)
{
    clearIcons();
    if (normal.isNull()) {
        return; // no icons: the caption keeps the whole width
    }
    m_icon = normal;
    // Icons are placed by their centre, as their hotspot lies there.
    const QSize iconSize = normal.deviceIndependentSize().toSize();
    // Doubling the halved size rounds an odd one down: a 33-pixel icon counts as 32. On a 100 by
    // 40 button, a 32-pixel icon placed right starts at x = 100 - 32 - 4 = 64 and y = 20 - 16 = 4.
    const int xHotspot = iconSize.width() / 2;
    const int yHotspot = iconSize.height() / 2;
    m_iconRect = QRect(0, 0, 2 * xHotspot, 2 * yHotspot);
    const int dy = std::max(size.height() / 2 - yHotspot, 0);
    int dx = 0;
    m_iconPlacement = placement;
    switch (placement) {
    case Placement::Left:
        dx = m_focusInset + leftMargin;
        break;
    case Placement::Right:
        dx = size.width() - 2 * xHotspot - m_focusInset;
        break;
    case Placement::Centre:
        dx = std::max(size.width() / 2 - xHotspot, 0);
        break;
    }
    m_iconRect.translate(dx, dy);
    m_iconPressed = m_icon;
    // A missing hover icon is replaced by the normal one here, but a missing disabled icon stays
    // null: paint then greys the normal one.
    m_iconHover = hover.isNull() ? m_icon : hover;
    m_iconDisabled = disabled;
}

void ShadeButtonPainter::paint(QPainter& target, const ShadeButtonState& state) const
{
    const int width = state.size.width();
    const int height = state.size.height();
    if (width <= 0 || height <= 0) {
        return;
    }
    const SystemColours& colours = state.colours;
    EdgeRect r{0, 0, width, height};
    EdgeRect caption{r.left + m_focusInset + 2, r.top, r.right - m_focusInset - 2, r.bottom};

    // Drawn at the screen's pixel density, so that captions and icons stay sharp on high-DPI
    // screens; the painter below still works in the button's own units.
    const qreal ratio = target.device() != nullptr ? target.device()->devicePixelRatioF() : 1.0;
    // Rounded up so that a fractional ratio cuts nothing off: 101 units at 1.25 need 127 pixels.
    QImage offscreen(qCeil(width * ratio), qCeil(height * ratio), QImage::Format_RGB32);
    offscreen.setDevicePixelRatio(ratio);
    offscreen.fill(colours.face);
    QPainter painter(&offscreen);
    painter.setFont(state.font);

    if (!m_icon.isNull()) {
        if (m_iconPlacement == Placement::Left) {
            caption.left += m_iconRect.width();
        } else if (m_iconPlacement == Placement::Right) {
            caption.right -= m_iconRect.width();
        } else {
            // On a button 80 pixels high, a 32-pixel icon spans 24 to 56 and the caption gets 56
            // to 75.
            caption.top += m_iconRect.y() + m_iconRect.height(); // the caption goes under it
            caption.bottom -= m_focusInset + 1;
        }
    }

    QColor captionColour;
    // Disabled is tested first and wins over pressed, checked, hover and focus: none of them shows
    // on a disabled button.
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
        painter.drawText(toQRect(caption), m_textFormat, state.text);
        // The shared drawText at the end then puts the grey copy over the highlight.
        caption = caption.moved(-1, -1);
        captionColour = colours.grayText;
    } else {
        if (state.selected || state.checked) {
            // With a border the face moves by one pixel to look pushed in; the row and column it
            // uncovers lie under the border, which is drawn last.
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
                    // Shadow and highlight are swapped against the hover border below, so that the
                    // flat button looks sunken.
                    draw3dRect(painter, r, colours.shadow, colours.highlight);
                } else {
                    drawEdge(painter, r, Edge::Sunken, colours);
                }
            }
        } else {
            if (m_faceNormal.IsAllocated()) {
                const bool hoverFace = state.hovering && m_faceHover.IsAllocated();
                DrawAt(hoverFace ? m_faceHover : m_faceNormal, &painter, 0, 0);
            } else {
                painter.fillRect(toQRect(r), colours.face);
            }
            const QPixmap& icon = state.hovering && !m_iconHover.isNull() ? m_iconHover : m_icon;
            if (!icon.isNull()) {
                painter.drawPixmap(m_iconRect.topLeft(), icon);
            }
            if (m_border && (state.hovering || !m_flat)) {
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
        captionColour = state.hovering ? m_hoverTextColour : m_textColour;
    }
    painter.setPen(captionColour);
    painter.drawText(toQRect(caption), m_textFormat, state.text);
    // Painting on the image must be finished before it is drawn to the target.
    painter.end();
    target.drawImage(0, 0, offscreen);
}

} // namespace trellion::ui
