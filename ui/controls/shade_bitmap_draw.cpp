/*
 * Converts a bottom-up bitmap into a top-down QImage and paints it. The bit depth selects the
 * image format: 4-bit pixels are widened to one byte each, while other rows are copied as they
 * are. DrawAt() converts anew on each call.
 */
#include "ui/controls/shade_bitmap_draw.h"

#include <QPainter>
#include <cstring>

namespace trellion::ui {
namespace {

QList<QRgb> colourTable(const shade::ShadeBitmap& bitmap)
{
    QList<QRgb> table;
    table.reserve(bitmap.paletteCount());
    for (int i = 0; i < bitmap.paletteCount(); ++i) {
        const shade::Rgb entry = bitmap.paletteEntry(i);
        table << qRgb(entry.red, entry.green, entry.blue);
    }
    return table;
}

QImage::Format imageFormat(std::uint16_t bitCount)
{
    switch (bitCount) {
    case 1:
        return QImage::Format_Mono; // most significant bit first, as in the bitmap
    case 24:
        // The bytes of a pixel are in blue, green, red order.
        return QImage::Format_BGR888;
    default:
        return QImage::Format_Indexed8; // 4-bit rows are unpacked below
    }
}

} // namespace

QImage toQImage(const shade::ShadeBitmap& bitmap)
{
    if (!bitmap.IsAllocated() || bitmap.width() == 0 || bitmap.height() == 0) {
        return {};
    }
    const int width = bitmap.width();
    const int height = bitmap.height();
    QImage image(width, height, imageFormat(bitmap.bitCount()));
    if (image.isNull()) {
        return {};
    }
    if (bitmap.paletteCount() > 0) {
        image.setColorTable(colourTable(bitmap));
    }
    const std::uint8_t* pixels = bitmap.Pixels();
    for (int y = 0; y < height; ++y) {
        // Rows are stored bottom-up.
        const std::uint8_t* row =
            pixels + static_cast<std::ptrdiff_t>(height - 1 - y) * bitmap.rowBytes();
        uchar* line = image.scanLine(y);
        if (bitmap.bitCount() == 4) {
            for (int x = 0; x < width; ++x) {
                const std::uint8_t pair = row[x / 2];
                // The left pixel is in the high half: byte 0x5A gives indices 5 and 10.
                line[x] = x % 2 == 0 ? pair >> 4 : pair & 0x0F;
            }
        } else {
            // Rounds up to whole bytes: 10 pixels at 1 bit take 2 bytes, at 24 bits 30. Only these
            // are copied, as the two row strides may differ.
            const auto bytes = static_cast<std::size_t>((width * bitmap.bitCount() + 7) / 8);
            std::memcpy(line, row, bytes);
        }
    }
    return image;
}

bool DrawAt(const shade::ShadeBitmap& bitmap, QPainter* painter, int x, int y)
{
    if (!bitmap.IsAllocated() || painter == nullptr) {
        return false;
    }
    const QImage image = toQImage(bitmap);
    if (!image.isNull()) {
        painter->drawImage(x, y, image);
    }
    // An allocated bitmap with no area still counts as drawn.
    return true;
}

} // namespace trellion::ui
