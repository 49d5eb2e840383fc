/*
 * Loads the sort arrow image for the requested direction and recolours it pixel by pixel from the
 * given palette. The colours are fixed into the returned pixmap, so a palette change needs a new
 * call. An image that cannot be loaded gives a null pixmap.
 */
#include "ui/results/sort_arrow_bitmap.h"

#include "ui/res/image_loader.h"
#include "ui/res/resource_ids.h"

#include <QImage>
#include <QPalette>

namespace trellion::ui {
namespace {

// The three greys that bitmaps drawn for the classic look take from the system.
QImage mapTo3dColors(QImage image, const QPalette& palette)
{
    // This format stores one 32-bit QRgb per pixel, which the cast of each scan line relies on.
    image = image.convertToFormat(QImage::Format_ARGB32);
    const QRgb shadow = palette.color(QPalette::Dark).rgb();
    const QRgb face = palette.color(QPalette::Button).rgb();
    const QRgb light = palette.color(QPalette::Midlight).rgb();
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            // Alpha is masked off and the match is exact: 0xFFC0C0C0 becomes the button colour,
            // 0xFFC1C0C0 stays as it is.
            switch (line[x] & 0xFFFFFF) {
            case 0x808080:
                line[x] = shadow;
                break;
            case 0xC0C0C0:
                line[x] = face;
                break;
            case 0xDFDFDF:
                line[x] = light;
                break;
            default:
                break;
            }
        }
    }
    return image;
}

} // namespace

QPixmap loadSortArrowBitmap(bool ascending, const QPalette& palette)
{
    const QImage image(resourcePath(ascending ? BitmapSortUp : BitmapSortDown));
    if (image.isNull()) {
        return {};
    }
    return QPixmap::fromImage(mapTo3dColors(image, palette));
}

} // namespace trellion::ui
