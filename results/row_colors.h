#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace trellion {

// A row's colours live in two hidden cells of the row as decimal texts of 0x00BBGGRR
// values: red is "255", white "16777215", black "0". An empty cell means no colour.

struct Rgb
{
    int red = 0;
    int green = 0;
    int blue = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

Rgb rgbFromColorRef(std::uint32_t value);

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
