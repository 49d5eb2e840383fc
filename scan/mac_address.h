#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace trellion::scan {

// A hardware address as it arrives in an ARP reply: six bytes, first byte first. It travels
// as bytes from the reply to the store, the list and the formats; text is made of it only
// where it is shown or written.
using MacAddress = std::array<std::uint8_t, 6>;

// "02-00-C6-33-64-07": upper-case hex pairs joined by '-', as the list and the reports show it.
std::string macToText(const MacAddress& mac);

// The one reading of a MAC address typed or saved as text (a command's argument, a saved
// sweep): six pairs of hex digits in either case, joined by '-' or ':' throughout, or not
// joined at all ("02-00-c6-33-64-07", "02:00:C6:33:64:07", "0200c6336407"); nothing for
// anything else.
std::optional<MacAddress> parseMac(std::string_view text);

// The U/L bit: set on addresses not assigned by the IEEE (private, often random ones).
inline bool isLocallyAdministered(const MacAddress& mac)
{
    return (mac[0] & 0x02) != 0;
}

} // namespace trellion::scan
