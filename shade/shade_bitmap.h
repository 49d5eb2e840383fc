#pragma once

#include "shade/rgb.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>

namespace trellion::shade {

// The 40-byte info header of the BMP format, which the shaded surfaces share with the report
// banner file.
struct BitmapInfoHeader
{
    std::uint32_t size = 40;
    std::int32_t width = 0;
    std::int32_t height = 0; // positive: rows are stored bottom-up
    std::uint16_t planes = 0;
    std::uint16_t bitCount = 0;
    std::uint32_t compression = 0; // 0: uncompressed
    std::uint32_t sizeImage = 0;
    std::int32_t xPelsPerMeter = 0;
    std::int32_t yPelsPerMeter = 0;
    std::uint32_t clrUsed = 0;
    std::uint32_t clrImportant = 0;
};

// The three system colours the bevel palette ramps through.
struct BevelColours
{
    Rgb shadow;
    Rgb face;
    Rgb highlight;
};

// An in-memory, palette-indexed bitmap in the BMP layout, with the operations that make the
// program's shaded surfaces: one block holds the header, the palette (blue, green, red, 0 per
// entry) and the pixel rows, bottom row first, each row padded to 4 bytes. Drawing it on screen
// is the widget layer's job (ui/controls/shade_bitmap_draw.h).
class ShadeBitmap
{
public:
    ShadeBitmap() = default;
    ShadeBitmap(const ShadeBitmap&) = delete;
    ShadeBitmap& operator=(const ShadeBitmap&) = delete;

    // Bit counts become 1, 4, 8 or 24 (with 2, 16, 256 or no palette entries). Palette and
    // pixels are left as they are; a block that cannot be had leaves the bitmap unallocated.
    void Allocate(std::int32_t width, std::int32_t height, std::uint16_t bitsPerPixel);
    void CopyFrom(const ShadeBitmap& other);
    bool IsAllocated() const { return m_block != nullptr; }

    std::uint8_t* Pixels();
    const std::uint8_t* Pixels() const;

    void SetPaletteEntry(std::uint8_t index, std::uint8_t red, std::uint8_t green,
                         std::uint8_t blue);
    // Moves every entry percent (at most 100) of the way towards the colour.
    void TintPalette(Rgb colour, std::uint8_t percent);
    // 256 entries from the shadow through the face to the highlight colour.
    void LoadBevelPalette(const BevelColours& colours);
    // The soft relief, lit from the top left, with up to `granularity` palette steps of noise
    // per pixel from the process-wide generator (or from `random`, 0 ... 32767).
    void FillSoftBump(std::uint8_t granularity);
    void FillSoftBump(std::uint8_t granularity, const std::function<int()>& random);

    std::int32_t width() const { return m_header.width; }
    std::int32_t height() const { return m_header.height; }
    std::uint16_t bitCount() const { return m_header.bitCount; }
    std::int32_t rowBytes() const { return m_rowBytes; }
    std::uint16_t paletteCount() const { return m_paletteCount; }
    const BitmapInfoHeader& header() const { return m_header; }
    // An entry's colour; black when there is no such entry.
    Rgb paletteEntry(int index) const;
    std::span<const std::uint8_t> block() const { return {m_block.get(), m_blockSize}; }

private:
    static constexpr std::size_t HeaderBytes = 40;

    void release();
    std::uint8_t* paletteBytes() const { return m_block.get() + HeaderBytes; }

    std::unique_ptr<std::uint8_t[]> m_block;
    std::size_t m_blockSize = 0;
    BitmapInfoHeader m_header;
    std::int32_t m_rowBytes = 0;
    std::uint16_t m_paletteCount = 0;
};

} // namespace trellion::shade
