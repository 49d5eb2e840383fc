/*
 * Builds bitmaps in a single heap block and fills them with colour ramps, tints and a noisy
 * relief. Allocate comes first: without a block the palette and fill operations do nothing. The
 * sizes are kept twice, in m_header for the code here and as bytes at the start of the block, and
 * Allocate sets both together. It leaves palette and pixels uninitialised, so the palette must be
 * loaded before TintPalette, which reads the entries it changes. The bevel palette and the soft
 * bump both need 8 bits per pixel.
 */
#include "shade/shade_bitmap.h"

#include "shade/classic_rand.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

namespace trellion::shade {
namespace {

void putU16(std::uint8_t* at, std::uint16_t value)
{
    at[0] = static_cast<std::uint8_t>(value & 0xFFu);
    at[1] = static_cast<std::uint8_t>(value >> 8);
}

// Shifting puts the low byte first whatever the byte order of the machine.
void putU32(std::uint8_t* at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i) {
        at[i] = static_cast<std::uint8_t>((value >> (8 * i)) & 0xFFu);
    }
}

// The header in the little-endian layout every bitmap reader expects.
void writeHeader(std::uint8_t* at, const BitmapInfoHeader& header)
{
    putU32(at + 0, header.size);
    putU32(at + 4, static_cast<std::uint32_t>(header.width));
    putU32(at + 8, static_cast<std::uint32_t>(header.height));
    putU16(at + 12, header.planes);
    putU16(at + 14, header.bitCount);
    putU32(at + 16, header.compression);
    putU32(at + 20, header.sizeImage);
    putU32(at + 24, static_cast<std::uint32_t>(header.xPelsPerMeter));
    putU32(at + 28, static_cast<std::uint32_t>(header.yPelsPerMeter));
    putU32(at + 32, header.clrUsed);
    putU32(at + 36, header.clrImportant);
}

// Rounds up to the next supported depth; 0 becomes 1, and everything above 8, so 16 and 32 too,
// becomes 24.
std::uint16_t normalisedBitCount(std::uint16_t bits)
{
    if (bits <= 1) {
        return 1;
    }
    if (bits <= 4) {
        return 4;
    }
    if (bits <= 8) {
        return 8;
    }
    return 24;
}

std::uint16_t paletteCountFor(std::uint16_t bitCount)
{
    return bitCount == 24 ? 0 : static_cast<std::uint16_t>(1u << bitCount);
}

// With percent in 0 ... 100 the result stays between channel and target, so it fits a byte again:
// 100 towards 200 at 25 percent is (7500 + 5000) / 100 = 125.
int blend(int channel, int target, int percent)
{
    return (channel * (100 - percent) + target * percent) / 100;
}

// Flat around zero and steep at the ends: 64 gives 16, 128 gives 128 and -127 gives -125.
int cubeOver16384(int value)
{
    return value * value * value / 16384; // truncates towards zero, also for negative cubes
}

} // namespace

void ShadeBitmap::release()
{
    m_block.reset();
    m_blockSize = 0;
    m_header = BitmapInfoHeader{};
    m_rowBytes = 0;
    m_paletteCount = 0;
}

void ShadeBitmap::Allocate(std::int32_t width, std::int32_t height, std::uint16_t bitsPerPixel)
{
    // Released up front, so each early return below leaves an unallocated bitmap with zero sizes.
    release();

    const std::uint16_t bitCount = normalisedBitCount(bitsPerPixel);
    // A negative size or one whose block cannot be addressed is an allocation failure.
    if (width < 0 || height < 0) {
        return;
    }
    // Rounds the row up to whole 32-bit words: 5 pixels of 24 bits are 120 bits, which take 4
    // words or 16 bytes. The 64-bit arithmetic keeps large widths from wrapping before the check
    // below.
    const std::uint64_t rowBytes = (std::uint64_t(width) * bitCount + 31) / 32 * 4;
    const std::uint64_t imageBytes = rowBytes * std::uint64_t(height);
    const std::uint16_t paletteCount = paletteCountFor(bitCount);
    const std::uint64_t blockBytes = HeaderBytes + 4u * paletteCount + imageBytes;
    // The image size must fit the header's 32-bit sizeImage and the row size the signed
    // m_rowBytes.
    if (imageBytes > std::numeric_limits<std::uint32_t>::max() ||
        rowBytes > std::uint64_t(std::numeric_limits<std::int32_t>::max())) {
        return;
    }
    m_block.reset(new (std::nothrow) std::uint8_t[blockBytes]);
    if (!m_block) {
        return;
    }
    m_blockSize = static_cast<std::size_t>(blockBytes);
    m_rowBytes = static_cast<std::int32_t>(rowBytes);
    m_paletteCount = paletteCount;
    m_header.width = width;
    m_header.height = height;
    m_header.planes = 1;
    m_header.bitCount = bitCount;
    m_header.sizeImage = static_cast<std::uint32_t>(imageBytes);
    writeHeader(m_block.get(), m_header);
}

void ShadeBitmap::CopyFrom(const ShadeBitmap& other)
{
    // Allocate would free the block that is about to be copied.
    if (&other == this) {
        return;
    }
    if (!other.IsAllocated()) {
        release();
        return;
    }
    Allocate(other.width(), other.height(), other.bitCount());
    // Allocate may have failed, which leaves this bitmap unallocated. The copy takes header,
    // palette and pixels in one go.
    if (IsAllocated() && m_blockSize == other.m_blockSize) {
        std::memcpy(m_block.get(), other.m_block.get(), m_blockSize);
    }
}

std::uint8_t* ShadeBitmap::Pixels()
{
    // The pointer is good until the next Allocate or CopyFrom, which replace the block.
    return m_block ? paletteBytes() + 4u * m_paletteCount : nullptr;
}

const std::uint8_t* ShadeBitmap::Pixels() const
{
    return m_block ? paletteBytes() + 4u * m_paletteCount : nullptr;
}

void ShadeBitmap::SetPaletteEntry(std::uint8_t index, std::uint8_t red, std::uint8_t green,
                                  std::uint8_t blue)
{
    if (!m_block || index >= m_paletteCount) {
        return;
    }
    std::uint8_t* entry = paletteBytes() + 4u * index;
    entry[0] = blue;
    entry[1] = green;
    entry[2] = red;
    entry[3] = 0;
}

Rgb ShadeBitmap::paletteEntry(int index) const
{
    if (!m_block || index < 0 || index >= m_paletteCount) {
        return {};
    }
    const std::uint8_t* entry = paletteBytes() + 4 * index;
    return Rgb{entry[2], entry[1], entry[0]};
}

void ShadeBitmap::TintPalette(Rgb colour, std::uint8_t percent)
{
    if (!m_block || m_paletteCount == 0) {
        return;
    }
    // Above 100 the weight of the old channel in blend would turn negative.
    const int p = std::min<int>(percent, 100);
    for (int i = 0; i < m_paletteCount; ++i) {
        std::uint8_t* entry = paletteBytes() + 4 * i;
        entry[0] = static_cast<std::uint8_t>(blend(entry[0], colour.blue, p));
        entry[1] = static_cast<std::uint8_t>(blend(entry[1], colour.green, p));
        entry[2] = static_cast<std::uint8_t>(blend(entry[2], colour.red, p));
    }
}

void ShadeBitmap::LoadBevelPalette(const BevelColours& colours)
{
    if (!m_block || m_paletteCount != 256) {
        return;
    }
    // Mixes in 128ths: k = 0 gives from, k = 128 gives to, and k = 64 between 0 and 200 gives 100.
    const auto ramp = [this](int index, Rgb from, Rgb to, int k) {
        SetPaletteEntry(static_cast<std::uint8_t>(index),
                        static_cast<std::uint8_t>((from.red * (128 - k) + to.red * k) / 128),
                        static_cast<std::uint8_t>((from.green * (128 - k) + to.green * k) / 128),
                        static_cast<std::uint8_t>((from.blue * (128 - k) + to.blue * k) / 128));
    };
    for (int k = 0; k <= 128; ++k) {
        ramp(k, colours.shadow, colours.face, k);
    }
    // The second half starts at 128 again and overwrites it.
    for (int j = 1; j <= 128; ++j) {
        // Entry 127 thus stays one step short of the face colour, 128 is one step past it, and 255
        // is exactly the highlight.
        ramp(127 + j, colours.face, colours.highlight, j);
    }
}

void ShadeBitmap::FillSoftBump(std::uint8_t granularity)
{
    FillSoftBump(granularity, classicRand);
}

void ShadeBitmap::FillSoftBump(std::uint8_t granularity, const std::function<int()>& random)
{
    if (!m_block || m_header.bitCount != 8) {
        return;
    }
    const int g = granularity;
    const int width = m_header.width;
    const int height = m_header.height;
    // Scales random numbers to a span of about 2g steps: for g = 10 the divisor is 1638, so 0 ...
    // 32767 becomes 0 ... 20, and taking off g below gives -10 ... 10. Zero needs its own case to
    // avoid dividing by zero.
    const int noiseDivisor = g > 0 ? ClassicRandMax / (2 * g) : ClassicRandMax;
    std::uint8_t* pixels = Pixels();
    for (int y = 0; y < height; ++y) {
        // Grows from -127 at the bottom row, which is stored first, towards 127 at the top. An
        // empty bitmap never gets here, so height is not zero.
        const int a = static_cast<int>(255LL * y / height) - 127;
        const int rowTerm = cubeOver16384(a);
        std::uint8_t* row = pixels + static_cast<std::ptrdiff_t>(y) * m_rowBytes;
        for (int x = 0; x < width; ++x) {
            // Falls from 128 at the left edge towards -127 at the right, so the sum of both cubes
            // is largest at the top left.
            const int b = static_cast<int>(255LL * (width - x) / width) - 127;
            // The relief shrinks as g grows, and the limits below leave room for the noise: with g
            // = 10 and cubes of 125 and 128, v is 253 * 118 / 128 + 128 = 361, which is cut to
            // 245.
            int v = (rowTerm + cubeOver16384(b)) * (128 - g) / 128 + 128;
            if (v < g) {
                v = g;
            }
            if (v > 255 - g) {
                v = 255 - g;
            }
            const int noise = random() / noiseDivisor - g;
            row[x] = static_cast<std::uint8_t>(v + noise); // modulo 256
        }
    }
}

} // namespace trellion::shade
