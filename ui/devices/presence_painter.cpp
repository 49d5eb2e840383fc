/*
 * Turns hour states into coloured cells: paintHours walks the bytes, hourCell gives each its
 * rectangle and hourColour its colour. Nothing is kept between calls.
 */
#include "ui/devices/presence_painter.h"

#include <QPainter>

namespace trellion::ui {

QColor hourColour(inventory::HourState state)
{
    switch (state) {
    case inventory::HourState::Seen:
        return {0x2e, 0x7d, 0x32}; // green: it answered
    case inventory::HourState::Away:
        return {0xd6, 0xd6, 0xd6}; // grey: a whole sweep, no answer
    case inventory::HourState::Unknown:
        // Leaves the switch so that a byte matching no listed state gets the same colour as
        // Unknown.
        break;
    }
    return {0xf7, 0xf7, 0xf2}; // nearly white: no whole sweep that hour
}

QRect hourCell(const QRect& area, int count, int columns, int index)
{
    if (count <= 0 || columns <= 0) {
        return {};
    }
    const int rows = (count + columns - 1) / columns;
    const int row = index / columns;
    const int column = index % columns;
    // Multiplies before dividing, so a cell's right edge is its neighbour's left edge. With 100
    // pixels and 24 columns, column 0 spans 0 to 4 and column 5 spans 20 to 25, without gaps.
    const int left = area.left() + column * area.width() / columns;
    const int right = area.left() + (column + 1) * area.width() / columns;
    const int top = area.top() + row * area.height() / rows;
    const int bottom = area.top() + (row + 1) * area.height() / rows;
    return {left, top, right - left, bottom - top};
}

void paintHours(QPainter& painter, const QRect& area, const QByteArray& states, int columns)
{
    painter.fillRect(area, hourColour(inventory::HourState::Unknown));
    const auto count = static_cast<int>(states.size());
    for (int i = 0; i < count; ++i) {
        const auto state = static_cast<inventory::HourState>(states[i]);
        // Unknown cells already have their colour from the fill of the whole area.
        if (state != inventory::HourState::Unknown) {
            painter.fillRect(hourCell(area, count, columns, i), hourColour(state));
        }
    }
}

} // namespace trellion::ui
