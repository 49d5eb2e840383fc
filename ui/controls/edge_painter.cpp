/*
 * Draws two-tone frames, 3-D edges and greyed images with plain fills and masks. drawEdge() nests
 * two draw3dRect() frames, and drawGreyedPixmap() stamps one mask twice in different colours.
 */
#include "ui/controls/edge_painter.h"

#include <QImage>
#include <QPainter>
#include <QPixmap>

namespace trellion::ui {
namespace {

// Skips empty or negative sizes, which draw3dRect() produces for very small rectangles.
void fill(QPainter& painter, int x, int y, int width, int height, const QColor& colour)
{
    if (width > 0 && height > 0) {
        painter.fillRect(x, y, width, height, colour);
    }
}

// The shape greyed drawing keeps: opaque pixels that are not close to white.
QImage shapeMask(const QPixmap& pixmap, const QColor& colour)
{
    QImage source = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    QImage shape(source.size(), QImage::Format_ARGB32);
    shape.fill(Qt::transparent);
    const QRgb ink = colour.rgb();
    for (int y = 0; y < source.height(); ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(source.constScanLine(y));
        auto* out = reinterpret_cast<QRgb*>(shape.scanLine(y));
        for (int x = 0; x < source.width(); ++x) {
            // Pixels at least half opaque and darker than grey 192 become solid ink; the rest stay
            // transparent. A grey of 191 is kept, 192 is dropped.
            if (qAlpha(in[x]) >= 128 && qGray(in[x]) < 192) {
                out[x] = ink;
            }
        }
    }
    return shape;
}

} // namespace

void draw3dRect(QPainter& painter, const EdgeRect& rect, const QColor& topLeft,
                const QColor& bottomRight)
{
    const int width = rect.width();
    const int height = rect.height();
    // The top and left lines stop one pixel short, so the top-right and bottom-left corners take
    // the second colour. For a rectangle from (0, 0) to (10, 5), the top covers x 0 to 8 and the
    // bottom x 0 to 9.
    fill(painter, rect.left, rect.top, width - 1, 1, topLeft);
    fill(painter, rect.left, rect.top, 1, height - 1, topLeft);
    fill(painter, rect.right - 1, rect.top, 1, height, bottomRight);
    fill(painter, rect.left, rect.bottom - 1, width, 1, bottomRight);
}

void drawEdge(QPainter& painter, const EdgeRect& rect, Edge edge, const SystemColours& colours)
{
    if (edge == Edge::Raised) {
        draw3dRect(painter, rect, colours.light3d, colours.darkShadow);
        draw3dRect(painter, rect.shrunk(1), colours.highlight, colours.shadow);
    } else {
        draw3dRect(painter, rect, colours.shadow, colours.highlight);
        draw3dRect(painter, rect.shrunk(1), colours.darkShadow, colours.light3d);
    }
}

void drawGreyedPixmap(QPainter& painter, QPoint at, const QPixmap& pixmap,
                      const SystemColours& colours)
{
    if (pixmap.isNull()) {
        return;
    }
    // The highlight goes down first, one pixel right and down, so the shadow copy covers it except
    // along the lower-right rims.
    painter.drawImage(at + QPoint(1, 1), shapeMask(pixmap, colours.highlight));
    painter.drawImage(at, shapeMask(pixmap, colours.shadow));
}

} // namespace trellion::ui
