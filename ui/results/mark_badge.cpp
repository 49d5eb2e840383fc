/*
 * Builds the icon of a marked row: the row image with a small badge painted over its lower right
 * corner. markedRowIcon works out the badge's square once in logical coordinates, then for each
 * entry of Scales paints the row image and lets paintBadge choose the drawing for the mark. The
 * drawings measure everything in fourteenths of the box's width, so the same code serves whatever
 * badge size and pixel ratio it is given.
 */
#include "ui/results/mark_badge.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPolygonF>
#include <algorithm>
#include <cmath>

namespace trellion::ui {
namespace {

// The badge covers this share of the row image's width, its lower right corner.
constexpr qreal BadgeShare = 0.6;
// Drawn for these device pixel ratios, so a high-density screen gets sharp badges too.
constexpr qreal Scales[] = {1.0, 2.0};

const QColor Halo(255, 255, 255);
const QColor InformationBlue(30, 100, 210);
const QColor WarningAmber(245, 180, 0);
const QColor WarningEdge(120, 85, 0);
const QColor CriticalRed(205, 30, 30);

// Information: a blue disc with a white "i".
void paintInformation(QPainter& painter, const QRectF& box)
{
    const qreal unit = box.width() / 14.0;
    painter.setPen(QPen(Halo, unit));
    painter.setBrush(InformationBlue);
    // The pen straddles the outline, so the ellipse is inset by half the pen's width to keep the
    // white ring inside the box.
    painter.drawEllipse(box.adjusted(unit / 2, unit / 2, -unit / 2, -unit / 2));
    painter.setPen(Qt::NoPen);
    painter.setBrush(Halo);
    const qreal x = box.center().x() - unit;
    // The dot covers units 3 to 5 and the stem units 6 to 11, leaving a gap of one unit between
    // them.
    painter.drawRect(QRectF(x, box.top() + 3 * unit, 2 * unit, 2 * unit));
    painter.drawRect(QRectF(x, box.top() + 6 * unit, 2 * unit, 5 * unit));
}

// Warning: an amber triangle with a dark "!".
void paintWarning(QPainter& painter, const QRectF& box)
{
    const qreal unit = box.width() / 14.0;
    const QPolygonF triangle{QPointF(box.center().x(), box.top() + unit / 2),
                             QPointF(box.right() - unit / 2, box.bottom() - unit / 2),
                             QPointF(box.left() + unit / 2, box.bottom() - unit / 2)};
    // The triangle is drawn twice. This pen reaches one unit beyond the outline and the dark one
    // after it only half a unit, so a white rim half a unit wide stays visible. Swapping the two
    // passes would cover the dark edge.
    painter.setPen(QPen(Halo, 2 * unit, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Halo);
    painter.drawPolygon(triangle);
    painter.setPen(QPen(WarningEdge, unit, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(WarningAmber);
    painter.drawPolygon(triangle);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    const qreal x = box.center().x() - unit;
    painter.drawRect(QRectF(x, box.top() + 4.5 * unit, 2 * unit, 4.5 * unit));
    painter.drawRect(QRectF(x, box.top() + 10 * unit, 2 * unit, 2 * unit));
}

// Critical: a red disc with a white cross.
void paintCritical(QPainter& painter, const QRectF& box)
{
    const qreal unit = box.width() / 14.0;
    painter.setPen(QPen(Halo, unit));
    painter.setBrush(CriticalRed);
    painter.drawEllipse(box.adjusted(unit / 2, unit / 2, -unit / 2, -unit / 2));
    painter.setPen(QPen(Halo, 2 * unit, Qt::SolidLine, Qt::FlatCap));
    const qreal arm = 2.8 * unit;
    const QPointF centre = box.center();
    painter.drawLine(centre + QPointF(-arm, -arm), centre + QPointF(arm, arm));
    painter.drawLine(centre + QPointF(-arm, arm), centre + QPointF(arm, -arm));
}

void paintBadge(QPainter& painter, const QRectF& box, results::RowMark mark)
{
    switch (mark) {
    case results::RowMark::New:
        paintInformation(painter, box);
        break;
    case results::RowMark::MacChanged:
        paintWarning(painter, box);
        break;
    case results::RowMark::GatewayChanged:
        paintCritical(painter, box);
        break;
    case results::RowMark::None:
        break;
    }
}

} // namespace

QIcon markedRowIcon(const QIcon& rowImage, results::RowMark mark, QSize size)
{
    // An empty size would give a null pixmap, on which no painter can begin.
    if (mark == results::RowMark::None || size.isEmpty()) {
        return rowImage;
    }
    // For a 16 by 16 image, 16 * 0.6 = 9.6 rounds to 10, so the badge is the square from (6, 6) to
    // the corner and one unit is 10 / 14 of a pixel.
    const qreal side = std::round(std::min(size.width(), size.height()) * BadgeShare);
    const QRectF badge(size.width() - side, size.height() - side, side, side);
    QIcon icon;
    for (const qreal scale : Scales) {
        // At scale 2 a 16 by 16 size gets 32 by 32 pixels, but the pixel ratio keeps the painter's
        // coordinates at 16 by 16, so the row's rectangle and the badge's need no scaling.
        QPixmap image(size * scale);
        image.setDevicePixelRatio(scale);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        rowImage.paint(&painter, QRect(QPoint(0, 0), size));
        painter.setRenderHint(QPainter::Antialiasing);
        paintBadge(painter, badge, mark);
        painter.end();
        icon.addPixmap(image);
    }
    return icon;
}

} // namespace trellion::ui
