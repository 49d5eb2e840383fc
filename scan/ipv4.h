#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace trellion::scan {

// Addresses travel as 32-bit numbers in host order, first octet most significant.
using Ipv4 = std::uint32_t;

// Dotted text to number with inet_addr's rule: an empty or malformed text gives
// the all-ones address 255.255.255.255.
Ipv4 ipv4FromText(const std::string& text);

// Strictly four dotted decimal octets (inet_pton's rule); nothing for any other text.
std::optional<Ipv4> parseIpv4(std::string_view text);

// "%d.%d.%d.%d", most significant octet first.
std::string ipv4ToText(Ipv4 address);

inline bool sameSlash24(Ipv4 a, Ipv4 b)
{
    return (a >> 8) == (b >> 8);
}

} // namespace trellion::scan
