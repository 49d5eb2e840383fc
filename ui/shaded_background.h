#pragma once

#include "shade/shade_bitmap.h"

class QWidget;

namespace trellion::ui {

// Fills `image` with the dialogs' background for a client area of that size: the bevel palette
// of the given colours tinted 5 % towards green, and the soft relief with granularity 8. The
// relief depends only on the size and the colours; the noise differs at every call.
void PaintShadedBackground(shade::ShadeBitmap& image, int width, int height,
                           const shade::BevelColours& colours);

// Rebuilds the whole background of `window` into `image` and draws it, whatever part of the
// window needs painting. Call from the window's paint event.
void paintShadedWindow(QWidget& window, shade::ShadeBitmap& image);

} // namespace trellion::ui
