#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace trellion::scan {

// A hardware address as it arrives in an ARP reply: six bytes, first byte first. It travels
// as bytes from the reply to the store, the list and the formats; text is made of it only
// where it is shown or written.
using MacAddress = std::array<std::uint8_t, 6>;

// "02-00-C6-33-64-07": upper-case hex pairs joined by '-', as the list and the reports show it.
std::string macToText(const MacAddress& mac);

} // namespace trellion::scan
