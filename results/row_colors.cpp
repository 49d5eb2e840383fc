/*
 * Packs a colour into one number and unpacks it again, and writes a row's two colours as decimal
 * texts for the list's hidden cells.
 */
#include "results/row_colors.h"

namespace trellion::results {

std::uint32_t colourCode(shade::Rgb colour)
{
    // Red 1, green 2 and blue 3 give 1 + 512 + 196608 = 197121.
    return std::uint32_t{colour.red} | (std::uint32_t{colour.green} << 8) |
           (std::uint32_t{colour.blue} << 16);
}

shade::Rgb rgbFromColourCode(std::uint32_t value)
{
    return {static_cast<std::uint8_t>(value & 0xFF), static_cast<std::uint8_t>((value >> 8) & 0xFF),
            static_cast<std::uint8_t>((value >> 16) & 0xFF)};
}

RowColorCodes rowColorCodes(const std::optional<RowColors>& colors)
{
    if (!colors) {
        return {};
    }
    return {std::to_string(colourCode(colors->text)), std::to_string(colourCode(colors->back))};
}

} // namespace trellion::results
