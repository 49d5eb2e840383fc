#pragma once

#include "shade/shade_bitmap.h"
#include "ui/controls/system_colours.h"

#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QRect>
#include <QSize>
#include <QString>
#include <cstdint>

class QPainter;

namespace trellion::ui {

// Where a caption or an icon sits across the button.
enum class Placement
{
    Left,
    Centre,
    Right,
};

// What a paint shows of the button at that moment.
struct ShadeButtonState
{
    QSize size;
    QString text;
    QFont font;
    SystemColours colours;
    bool disabled = false;
    bool selected = false; // held down
    bool focus = false;
    bool isDefault = false;
    bool hovering = false;
    bool checked = false;
};

// Draws a shaded button from a plain state: its faces (built for one size), icons, border
// and caption colours. Knows nothing of input; ShadeButton decides the state and asks it to
// paint.
class ShadeButtonPainter final
{
public:
    // The caption's placement, whether the button has a border (only with the pushed shift),
    // whether it is flat (no border until hovered) and whether its face shifts when pressed.
    void setLook(Placement caption, bool shiftWhenPressed, bool flat);
    // Builds the faces for this size: noise granularity, hover lightening and green tint in
    // percent.
    void prepareShading(QSize size, const SystemColours& colours, std::uint8_t granularity,
                        std::uint8_t highlightPercent, std::uint8_t colouringPercent);
    void setCaptionColours(const QColor& normal, const QColor& hover);
    // A centred icon puts the caption below it; the left margin counts only for a left icon.
    // A null normal icon leaves the caption the whole width.
    void setIcons(QSize size, const QPixmap& normal, Placement placement, const QPixmap& disabled,
                  const QPixmap& hover, int leftMargin);

    QRect iconRect() const { return m_iconRect; }
    void paint(QPainter& target, const ShadeButtonState& state) const;

private:
    void clearIcons();

    bool m_shiftWhenPressed = false;
    bool m_border = true;
    bool m_flat = false;
    int m_textFormat = Qt::AlignHCenter;
    std::int16_t m_focusInset = 4;
    QColor m_textColour;
    QColor m_hoverTextColour;
    shade::ShadeBitmap m_faceNormal;
    shade::ShadeBitmap m_facePressed;
    shade::ShadeBitmap m_faceDisabled;
    shade::ShadeBitmap m_faceHover;
    shade::ShadeBitmap m_focusLineH;
    shade::ShadeBitmap m_focusLineV;
    QPixmap m_icon;
    QPixmap m_iconPressed;
    QPixmap m_iconHover;
    QPixmap m_iconDisabled;
    QRect m_iconRect;
    Placement m_iconPlacement = Placement::Centre;
};

} // namespace trellion::ui
