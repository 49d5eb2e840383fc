#pragma once

#include "shade/rgb.h"

#include <cstdint>
#include <optional>
#include <string>

namespace trellion::results {

// The list shows a row's colours in two hidden cells as decimal numbers with red in the low
// byte, green next and blue above: red is "255", white "16777215", black "0" (the golden
// screenshots and the list's tests read them so). Empty cells mean the default colours.

std::uint32_t colourCode(shade::Rgb colour);
shade::Rgb rgbFromColourCode(std::uint32_t value);

struct RowColors
{
    shade::Rgb text;
    shade::Rgb back;
    friend bool operator==(const RowColors&, const RowColors&) = default;
};

struct RowColorCodes
{
    std::string text;
    std::string back;
};

// The texts of "Text Color Code" and "Back Color Code"; both empty for a row without colours.
RowColorCodes rowColorCodes(const std::optional<RowColors>& colors);

} // namespace trellion::results
