#include "results/row_colors.h"

#include <charconv>

namespace trellion {
namespace {

std::optional<std::uint32_t> parseCode(std::string_view code)
{
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(code.data(), code.data() + code.size(), value);
    if (error != std::errc() || end != code.data() + code.size()) {
        return std::nullopt;
    }
    return value;
}

} // namespace

Rgb rgbFromColorRef(std::uint32_t value)
{
    return {static_cast<int>(value & 0xFF), static_cast<int>((value >> 8) & 0xFF),
            static_cast<int>((value >> 16) & 0xFF)};
}

std::optional<RowColorCodes> rowColorCodes(std::int64_t textColour, std::int64_t backColour)
{
    if (textColour == -1 || backColour == -1) {
        return std::nullopt;
    }
    // Colour values are 32-bit; the cells hold them as unsigned decimal texts.
    return RowColorCodes{std::to_string(static_cast<std::uint32_t>(textColour)),
                         std::to_string(static_cast<std::uint32_t>(backColour))};
}

std::optional<RowColors> rowColorsFromCodes(std::string_view textCode, std::string_view backCode)
{
    if (textCode.empty() || backCode.empty()) {
        return std::nullopt;
    }
    const auto text = parseCode(textCode);
    const auto back = parseCode(backCode);
    if (!text || !back) {
        return std::nullopt;
    }
    return RowColors{rgbFromColorRef(*text), rgbFromColorRef(*back)};
}

} // namespace trellion
