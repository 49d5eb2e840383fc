#pragma once

#include "ui/controls/system_colours.h"

#include <QPoint>

class QPainter;
class QPixmap;

namespace trellion::ui {

// A rectangle as the edge drawing counts it: right and bottom lie just outside.
struct EdgeRect
{
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    int width() const { return right - left; }
    int height() const { return bottom - top; }
    EdgeRect shrunk(int by) const { return {left + by, top + by, right - by, bottom - by}; }
    EdgeRect moved(int dx, int dy) const { return {left + dx, top + dy, right + dx, bottom + dy}; }
};

enum class Edge
{
    Raised, // light outside top-left, dark outside bottom-right
    Sunken, // the reverse
};

// A two-pixel 3-D edge just inside the rectangle.
void drawEdge(QPainter& painter, const EdgeRect& rect, Edge edge, const SystemColours& colours);
// A one-pixel frame: top and left in one colour, right and bottom in the other.
void draw3dRect(QPainter& painter, const EdgeRect& rect, const QColor& topLeft,
                const QColor& bottomRight);
// An image drawn greyed: its dark shape embossed in the highlight and shadow colours.
void drawGreyedPixmap(QPainter& painter, QPoint at, const QPixmap& pixmap,
                      const SystemColours& colours);

} // namespace trellion::ui
