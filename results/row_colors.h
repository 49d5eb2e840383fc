#pragma once

#include "shade/rgb.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace trellion {

// The list keeps a row's colours in two hidden cells as decimal numbers with red in the low
// byte, green next and blue above: red is "255", white "16777215", black "0" (the golden
// screenshots and the list's tests read them so). An empty cell means no colour.

std::uint32_t colourCode(Rgb colour);
Rgb rgbFromColourCode(std::uint32_t value);

struct RowColorCodes
{
    std::string text;
    std::string back;
};

// The texts SetRowColors writes into "Text Color Code" and "Back Color Code"; nothing when
// either colour is -1, which empties both cells.
std::optional<RowColorCodes> rowColorCodes(std::int64_t textColour, std::int64_t backColour);

struct RowColors
{
    Rgb text;
    Rgb back;
};

// The colours a row is drawn in: only when both cells hold a value, else the defaults.
std::optional<RowColors> rowColorsFromCodes(std::string_view textCode, std::string_view backCode);

} // namespace trellion
