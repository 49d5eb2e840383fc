#pragma once

#include "inventory/hour_states.h"

#include <QByteArray>
#include <QColor>
#include <QRect>

class QPainter;

// How the presence pictures draw hours: the week's strip in a row of the list and the 30 days
// of the selected device, with one colour per HourState.
namespace trellion::ui {

QColor hourColour(inventory::HourState state);

// Cell index of count cells laid out columns to a row, filling area edge to edge (cells differ
// by at most a pixel when the area does not divide evenly).
QRect hourCell(const QRect& area, int count, int columns, int index);

// Draws every state of states (one byte per hour, oldest first) into its cell.
void paintHours(QPainter& painter, const QRect& area, const QByteArray& states, int columns);

} // namespace trellion::ui
