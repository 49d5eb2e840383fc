/*
 * Checks the bitmap behind the shaded faces from its memory block upwards: the layout that
 * Allocate makes, the palette operations that write into it, and FillSoftBump, which stores one
 * palette index per pixel. Allocate has to come first, since the other operations do nothing
 * without a block. Most expected values are worked out by hand, with a fixed number in place of
 * the random source, so that rounding and clamping show exactly. Where an operation must change
 * nothing or copy everything, whole blocks are compared byte by byte.
 */
#include "shade/classic_rand.h"
#include "shade/shade_bitmap.h"

#include <QTest>
#include <climits>
#include <cstring>
#include <vector>

using namespace trellion;
using namespace trellion::shade;

namespace {

std::uint32_t readU32(std::span<const std::uint8_t> block, std::size_t at)
{
    // Little-endian: the bytes 28 00 00 00 give 40. The last byte is widened to unsigned before
    // the shift, because a byte promotes to int, where 0x80 shifted by 24 does not fit. The caller
    // must keep at + 3 inside the block.
    return block[at] | block[at + 1] << 8 | block[at + 2] << 16 |
           std::uint32_t(block[at + 3]) << 24;
}

std::uint16_t readU16(std::span<const std::uint8_t> block, std::size_t at)
{
    return static_cast<std::uint16_t>(block[at] | block[at + 1] << 8);
}

// Pixel of an 8-bit bitmap as seen on screen: (0, 0) is the top-left corner.
int screenPixel(const ShadeBitmap& bitmap, int x, int y)
{
    // Rows are stored bottom-up, so in a bitmap 200 high the screen row 0 is stored row 199.
    // Coordinates are not checked.
    return bitmap.Pixels()[(bitmap.height() - 1 - y) * bitmap.rowBytes() + x];
}

// Noise 0: the random value that the formula turns into no change for granularity 8.
int quietFor8()
{
    // 32767 / 16 truncates to 2047, so this is 16376. Dividing it by 2047 gives 8, and taking away
    // the granularity 8 leaves 0. By the same sum 0 gives -8 and 32767 gives 8, the two ends of
    // the noise.
    return 8 * (32767 / 16);
}

const BevelColours Classic{Rgb{128, 128, 128}, Rgb{192, 192, 192}, Rgb{255, 255, 255}};

} // namespace

class TestShadeBitmap final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void allocateLaysOutTheBlock_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("bits");
        QTest::addColumn<int>("bitCount");
        QTest::addColumn<int>("paletteCount");
        QTest::addColumn<int>("rowBytes");
        // Depths are rounded up to 1, 4, 8 or 24 bits, and rows to a multiple of four bytes. Here
        // ten pixels of one bit need 2 bytes, padded to 4; in the next row 33 bits need 5 bytes,
        // padded to 8.
        QTest::newRow("0 bits is 1") << 10 << 3 << 0 << 1 << 2 << 4;
        QTest::newRow("1 bit, 33 wide") << 33 << 3 << 1 << 1 << 2 << 8;
        QTest::newRow("2 bits is 4") << 10 << 3 << 2 << 4 << 16 << 8;
        QTest::newRow("3 bits is 4") << 10 << 3 << 3 << 4 << 16 << 8;
        QTest::newRow("5 bits is 8") << 10 << 3 << 5 << 8 << 256 << 12;
        QTest::newRow("8 bits, width 1") << 1 << 1 << 8 << 8 << 256 << 4;
        QTest::newRow("8 bits, width 4") << 4 << 2 << 8 << 8 << 256 << 4;
        QTest::newRow("8 bits, width 5") << 5 << 2 << 8 << 8 << 256 << 8;
        // 24-bit pixels hold their colour themselves, so there is no palette. Ten of them take 30
        // bytes, padded to 32.
        QTest::newRow("9 bits is 24") << 10 << 3 << 9 << 24 << 0 << 32;
        QTest::newRow("32 bits is 24, width 1") << 1 << 2 << 32 << 24 << 0 << 4;
        // A size of 0 x 0 still counts as allocated: the block then consists of the header and the
        // palette.
        QTest::newRow("empty") << 0 << 0 << 8 << 8 << 256 << 0;
    }
    void allocateLaysOutTheBlock()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, bits);
        QFETCH(int, bitCount);
        QFETCH(int, paletteCount);
        QFETCH(int, rowBytes);
        ShadeBitmap bitmap;
        QVERIFY(!bitmap.IsAllocated());
        QVERIFY(bitmap.Pixels() == nullptr);
        bitmap.Allocate(width, height, static_cast<std::uint16_t>(bits));
        QVERIFY(bitmap.IsAllocated());
        QCOMPARE(bitmap.bitCount(), bitCount);
        QCOMPARE(bitmap.paletteCount(), paletteCount);
        QCOMPARE(bitmap.rowBytes(), rowBytes);

        const auto block = bitmap.block();
        const std::size_t imageBytes = std::size_t(rowBytes) * height;
        // For the row "5 bits is 8" this is 40 + 1024 + 36 = 1100 bytes. The pixels begin right
        // after the palette, which the next line checks.
        QCOMPARE(block.size(), 40 + 4 * std::size_t(paletteCount) + imageBytes);
        QCOMPARE(bitmap.Pixels(), block.data() + 40 + 4 * paletteCount);
        // The header at the start of the block, as bitmap readers expect it.
        QCOMPARE(readU32(block, 0), 40u);
        QCOMPARE(readU32(block, 4), std::uint32_t(width));
        QCOMPARE(readU32(block, 8), std::uint32_t(height)); // positive: bottom-up
        // One plane, then the depth, then compression 0 for plain rows, as the bitmap header
        // defines them.
        QCOMPARE(readU16(block, 12), 1);
        QCOMPARE(readU16(block, 14), bitCount);
        QCOMPARE(readU32(block, 16), 0u);
        QCOMPARE(readU32(block, 20), std::uint32_t(imageBytes));
        // Resolution and the two colour counts. A count of 0 stands for the full palette of the
        // depth.
        for (std::size_t at = 24; at < 40; at += 4) {
            QCOMPARE(readU32(block, at), 0u);
        }
    }

    void sizesThatCannotBeHadLeaveItUnallocated()
    {
        ShadeBitmap bitmap;
        // The good allocation comes first so that the failing one also has to give up the old
        // block, not just decline a new one.
        bitmap.Allocate(4, 4, 8);
        bitmap.Allocate(-1, 4, 8);
        QVERIFY(!bitmap.IsAllocated());
        // Rows of three bytes per pixel already exceed an int at this width, so a size computed
        // without a check would wrap to a wrong value.
        bitmap.Allocate(INT_MAX, INT_MAX, 24);
        QVERIFY(!bitmap.IsAllocated());
        // Every operation on it does nothing.
        bitmap.LoadBevelPalette(Classic);
        bitmap.TintPalette(Rgb{0, 170, 0}, 5);
        bitmap.SetPaletteEntry(0, 1, 2, 3);
        bitmap.FillSoftBump(8);
        QVERIFY(bitmap.Pixels() == nullptr);
        QCOMPARE(bitmap.block().size(), 0u);
    }

    void paletteEntriesOutsideThePaletteChangeNothing()
    {
        ShadeBitmap fourBit;
        fourBit.Allocate(3, 3, 4);
        // All 16 entries get the same colour first. An index of 16 that wrapped round to entry 0
        // would then show up as a change.
        for (int i = 0; i < 16; ++i) {
            fourBit.SetPaletteEntry(static_cast<std::uint8_t>(i), 0x11, 0x22, 0x33);
        }
        const std::vector<std::uint8_t> before(fourBit.block().begin(), fourBit.block().end());
        fourBit.SetPaletteEntry(16, 1, 2, 3);
        fourBit.SetPaletteEntry(255, 1, 2, 3);
        QVERIFY(std::equal(before.begin(), before.end(), fourBit.block().begin()));
        fourBit.SetPaletteEntry(15, 1, 2, 3);
        QCOMPARE(fourBit.paletteEntry(15), (Rgb{1, 2, 3}));
        // Blue, green, red, 0 in the block.
        const auto entry = fourBit.block().subspan(40 + 4 * 15, 4);
        QCOMPARE(std::vector<int>(entry.begin(), entry.end()), (std::vector<int>{3, 2, 1, 0}));

        ShadeBitmap trueColour;
        // Without a palette the pixels begin at byte 40, exactly where entry 0 would lie, so a
        // write that is not stopped would colour the first pixel.
        trueColour.Allocate(2, 2, 24);
        const std::vector<std::uint8_t> plain(trueColour.block().begin(), trueColour.block().end());
        trueColour.SetPaletteEntry(0, 1, 2, 3);
        trueColour.TintPalette(Rgb{0, 170, 0}, 50);
        QVERIFY(std::equal(plain.begin(), plain.end(), trueColour.block().begin()));
    }

    void tintMovesEveryEntryTowardsTheColour_data()
    {
        QTest::addColumn<int>("percent");
        QTest::addColumn<Rgb>("expected");
        // From (200, 100, 0) towards (0, 170, 0); divisions truncate.
        QTest::newRow("0 leaves it") << 0 << Rgb{200, 100, 0};
        // Red goes from 200 by 5 percent of -200 to 190. Green goes from 100 by 5 percent of 70,
        // which is 3.5, so 103 after truncation.
        QTest::newRow("5") << 5 << Rgb{190, 103, 0};
        QTest::newRow("50") << 50 << Rgb{100, 135, 0};
        QTest::newRow("100 is the colour") << 100 << Rgb{0, 170, 0};
        // Without the limit at 100, green would run past its target: 100 + 70 * 150 / 100 = 205.
        QTest::newRow("over 100 is the colour") << 150 << Rgb{0, 170, 0};
    }
    void tintMovesEveryEntryTowardsTheColour()
    {
        QFETCH(int, percent);
        QFETCH(Rgb, expected);
        ShadeBitmap bitmap;
        bitmap.Allocate(1, 1, 8);
        for (int i = 0; i < 256; ++i) {
            bitmap.SetPaletteEntry(static_cast<std::uint8_t>(i), 200, 100, 0);
        }
        bitmap.TintPalette(Rgb{0, 170, 0}, static_cast<std::uint8_t>(percent));
        // All 256 entries started equal, so the first and the last show that the tint ran over the
        // whole palette.
        QCOMPARE(bitmap.paletteEntry(0), expected);
        QCOMPARE(bitmap.paletteEntry(255), expected);
    }

    void tintKeepsEachChannelInItsPlace()
    {
        // The palette stores blue, green, red; a swapped channel shows here.
        ShadeBitmap bitmap;
        bitmap.Allocate(1, 1, 1);
        bitmap.SetPaletteEntry(1, 0, 0, 0);
        bitmap.TintPalette(Rgb{0x10, 0x20, 0x30}, 100);
        QCOMPARE(bitmap.paletteEntry(1), (Rgb{0x10, 0x20, 0x30}));
    }

    void bevelPaletteRampsShadowFaceHighlight_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<Rgb>("expected");
        // Shadow (10, 20, 30), face (130, 140, 150), highlight (250, 240, 230).
        QTest::newRow("0 is the shadow") << 0 << Rgb{10, 20, 30};
        // The step to the face is 120 per channel over 128 indices: 10 + 120 * 1 / 128 is 10.9,
        // which truncates to 10. At 64 it is 10 + 60 = 70.
        QTest::newRow("1 truncates") << 1 << Rgb{10, 20, 30};
        QTest::newRow("64 halfway to the face") << 64 << Rgb{70, 80, 90};
        QTest::newRow("127 next to the face") << 127 << Rgb{129, 139, 149};
        QTest::newRow("128 from the second pass") << 128 << Rgb{130, 140, 150};
        // The second pass starts from index 127, so 191 is 64 steps on, and halfway from 130 to
        // 250 is 190. Index 255 is step 128 and reaches the highlight itself.
        QTest::newRow("191 halfway to the highlight") << 191 << Rgb{190, 190, 190};
        QTest::newRow("255 is the highlight") << 255 << Rgb{250, 240, 230};
    }
    void bevelPaletteRampsShadowFaceHighlight()
    {
        QFETCH(int, index);
        QFETCH(Rgb, expected);
        ShadeBitmap bitmap;
        bitmap.Allocate(2, 2, 8);
        bitmap.LoadBevelPalette({Rgb{10, 20, 30}, Rgb{130, 140, 150}, Rgb{250, 240, 230}});
        QCOMPARE(bitmap.paletteEntry(index), expected);
    }

    void bevelEntry128IsNotThePlainFace()
    {
        // The second pass overwrites 128 with (127 x face + highlight) / 128.
        ShadeBitmap bitmap;
        bitmap.Allocate(1, 1, 8);
        // With a black face just the highlight's share is left: 255, 128 and 200 divided by 128
        // all truncate to 1.
        bitmap.LoadBevelPalette({Rgb{}, Rgb{0, 0, 0}, Rgb{255, 128, 200}});
        QCOMPARE(bitmap.paletteEntry(128), (Rgb{1, 1, 1}));
        QCOMPARE(bitmap.paletteEntry(127), (Rgb{0, 0, 0}));
    }

    void onePixelFill_data()
    {
        QTest::addColumn<int>("granularity");
        QTest::addColumn<int>("random");
        QTest::addColumn<int>("pixel");
        // a = -127, b = 128, A = -125 (truncated, not -126), B = 128: v = 130 for g = 8.
        QTest::newRow("g 8, no noise") << 8 << quietFor8() << 130;
        QTest::newRow("g 8, lowest noise") << 8 << 0 << 122;
        QTest::newRow("g 8, highest noise") << 8 << 32767 << 138;
        // With granularity 0 the noise is the random value divided by 32767, so it is 0 up to
        // 32766 and 1 at 32767 alone.
        QTest::newRow("g 0, divisor 32767") << 0 << 32766 << 131;
        QTest::newRow("g 0, top value") << 0 << 32767 << 132;
        // g 200: v clamps to 200, then to 55; 55 - 200 wraps to 111.
        QTest::newRow("index wraps modulo 256") << 200 << 0 << 111;
    }
    void onePixelFill()
    {
        QFETCH(int, granularity);
        QFETCH(int, random);
        QFETCH(int, pixel);
        ShadeBitmap bitmap;
        bitmap.Allocate(1, 1, 8);
        bitmap.FillSoftBump(static_cast<std::uint8_t>(granularity), [&] { return random; });
        QCOMPARE(int(bitmap.Pixels()[0]), pixel);
    }

    void reliefIsLightTopLeftDarkBottomRight()
    {
        ShadeBitmap bitmap;
        bitmap.Allocate(300, 200, 8);
        bitmap.FillSoftBump(8, [] { return quietFor8(); });
        // Clamped to 8 ... 247 for g = 8.
        QCOMPARE(screenPixel(bitmap, 0, 0), 247);
        QCOMPARE(screenPixel(bitmap, 299, 199), 8);
        // The face colour runs along the other diagonal.
        QVERIFY(std::abs(screenPixel(bitmap, 0, 199) - 128) <= 2);
        QVERIFY(std::abs(screenPixel(bitmap, 299, 0) - 128) <= 2);
        QVERIFY(std::abs(screenPixel(bitmap, 150, 100) - 128) <= 2);
        // Row padding stays untouched: width 300 needs no padding, so use a ragged one.
        ShadeBitmap ragged;
        ragged.Allocate(3, 2, 8);
        // Three pixels are padded to four bytes, so the two rows take 8 bytes, and bytes 3 and 7
        // are the padding that must keep the mark.
        std::memset(ragged.Pixels(), 0xEE, 8);
        ragged.FillSoftBump(8, [] { return quietFor8(); });
        QCOMPARE(int(ragged.Pixels()[3]), 0xEE);
        QCOMPARE(int(ragged.Pixels()[7]), 0xEE);

        ShadeBitmap unclamped;
        unclamped.Allocate(300, 200, 8);
        unclamped.FillSoftBump(0, [] { return 0; });
        QCOMPARE(screenPixel(unclamped, 0, 0), 255);
        QCOMPARE(screenPixel(unclamped, 299, 199), 0);
    }

    void fillsDifferOnlyInNoise()
    {
        ShadeBitmap quiet;
        quiet.Allocate(256, 256, 8);
        quiet.FillSoftBump(8, [] { return quietFor8(); });
        ShadeBitmap first;
        ShadeBitmap second;
        first.Allocate(256, 256, 8);
        second.Allocate(256, 256, 8);
        // Two sequences that between them cover every random value.
        shade::ClassicRandSequence one(1);
        shade::ClassicRandSequence two(12345);
        first.FillSoftBump(8, [&] { return one.next(); });
        second.FillSoftBump(8, [&] { return two.next(); });
        int lowest = 0;
        int highest = 0;
        bool differ = false;
        for (int i = 0; i < 256 * 256; ++i) {
            for (const ShadeBitmap* noisy : {&first, &second}) {
                // The quiet fill has the same relief without noise, so the difference is the noise
                // alone.
                const int noise = int(noisy->Pixels()[i]) - int(quiet.Pixels()[i]);
                lowest = std::min(lowest, noise);
                highest = std::max(highest, noise);
            }
            differ = differ || first.Pixels()[i] != second.Pixels()[i];
        }
        // Both ends must really occur. The value 8 needs a random number of at least 16 * 2047 =
        // 32752, which just 16 of the 32768 possible ones reach, hence the large bitmaps.
        QCOMPARE(lowest, -8);
        QCOMPARE(highest, 8);
        QVERIFY(differ);
    }

    void fillUsesTheProcessGenerator()
    {
        ShadeBitmap first;
        ShadeBitmap second;
        first.Allocate(40, 30, 8);
        second.Allocate(40, 30, 8);
        // Without a source argument the fill draws from a generator shared by the process. It must
        // carry on from one fill to the next; starting it afresh for each would make the two
        // blocks equal.
        first.FillSoftBump(8);
        second.FillSoftBump(8);
        QVERIFY(!std::equal(first.block().begin(), first.block().end(), second.block().begin()));
    }

    void copyFromTakesTheWholeBlock()
    {
        ShadeBitmap source;
        source.Allocate(7, 5, 8);
        source.LoadBevelPalette(Classic);
        source.FillSoftBump(8);
        ShadeBitmap copy;
        // The target starts with another size and depth, so a copy that kept anything of its own
        // would show in the sizes or the bytes.
        copy.Allocate(100, 100, 24);
        copy.CopyFrom(source);
        QCOMPARE(copy.width(), 7);
        QCOMPARE(copy.rowBytes(), 8);
        QVERIFY(std::equal(source.block().begin(), source.block().end(), copy.block().begin(),
                           copy.block().end()));

        ShadeBitmap empty;
        // Copying from a bitmap without a block releases the target's block as well.
        copy.CopyFrom(empty);
        QVERIFY(!copy.IsAllocated());
    }
};

QTEST_GUILESS_MAIN(TestShadeBitmap)
#include "test_shade_bitmap.moc"
