#pragma once

#include <cstdint>

namespace trellion::shade {

// A colour of the shaded surfaces and the program's own palette, eight bits per channel.
struct Rgb
{
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;

    friend constexpr bool operator==(const Rgb&, const Rgb&) = default;
};

} // namespace trellion::shade
