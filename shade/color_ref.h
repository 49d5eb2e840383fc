#pragma once

#include <cstdint>

namespace trellion {

// A colour as the program stores it: 0x00BBGGRR, red in the low byte.
using ColorRef = std::uint32_t;

constexpr ColorRef makeColorRef(std::uint8_t red, std::uint8_t green, std::uint8_t blue)
{
    return ColorRef{red} | (ColorRef{green} << 8) | (ColorRef{blue} << 16);
}

constexpr std::uint8_t redOf(ColorRef colour)
{
    return static_cast<std::uint8_t>(colour & 0xFFu);
}

constexpr std::uint8_t greenOf(ColorRef colour)
{
    return static_cast<std::uint8_t>((colour >> 8) & 0xFFu);
}

constexpr std::uint8_t blueOf(ColorRef colour)
{
    return static_cast<std::uint8_t>((colour >> 16) & 0xFFu);
}

} // namespace trellion
