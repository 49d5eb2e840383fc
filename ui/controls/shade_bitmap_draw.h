#pragma once

#include "shade/shade_bitmap.h"

#include <QImage>

class QPainter;

namespace trellion::ui {

// The bitmap as an image, top row first; a null image when it is unallocated.
QImage toQImage(const shade::ShadeBitmap& bitmap);

// Copies the whole bitmap unscaled with its top-left corner at (x, y). False when the bitmap
// is unallocated or there is no painter.
bool DrawAt(const shade::ShadeBitmap& bitmap, QPainter* painter, int x, int y);

} // namespace trellion::ui
