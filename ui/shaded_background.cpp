/*
 * Builds the dialogs' shaded background from the window's current size and palette and paints it,
 * falling back to the plain face colour when the pattern cannot be drawn.
 */
#include "ui/shaded_background.h"

#include "ui/controls/shade_bitmap_draw.h"
#include "ui/controls/system_colours.h"

#include <QPainter>
#include <QWidget>

namespace trellion::ui {

void PaintShadedBackground(shade::ShadeBitmap& image, int width, int height,
                           const shade::BevelColours& colours)
{
    image.Allocate(width, height, 8);
    image.LoadBevelPalette(colours);
    // The tint alters the palette loaded just before, so these two calls keep their order.
    image.TintPalette(shade::Rgb{0, 170, 0}, 5);
    image.FillSoftBump(8);
}

void paintShadedWindow(QWidget& window, shade::ShadeBitmap& image)
{
    const SystemColours colours = systemColours(window.palette());
    PaintShadedBackground(image, window.width(), window.height(), bevelColours(colours));
    QPainter painter(&window);
    if (!DrawAt(image, &painter, 0, 0)) {
        painter.fillRect(window.rect(), colours.face); // no memory for the pattern
    }
}

} // namespace trellion::ui
