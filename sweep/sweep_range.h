#pragma once

#include "platform/adapters.h"
#include "scan/ipv4.h"
#include "scan/local_network.h"

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

// Which addresses a sweep of trellion-scan covers: a prefix or an a-b range up to one /16 inside
// one network of an adapter, or, without one, the network of the first usable adapter.
namespace trellion::sweep {

using RangeEnds = std::pair<scan::Ipv4, scan::Ipv4>; // first and last address

inline constexpr int WidestPrefixBits = 16;
inline constexpr std::size_t MostAddresses = std::size_t{1} << (32 - WidestPrefixBits);
// Up to this many addresses the window's own sweep runs (one probe per address, as in the
// window); wider ranges take the wide sweep, whose threads do not grow with the range.
inline constexpr std::size_t WindowSweepAddresses = 256;

inline std::size_t rangeSize(const RangeEnds& range)
{
    return range.second >= range.first ? std::size_t{range.second - range.first} + 1 : 0;
}

// The prefix length of a contiguous dotted mask ("255.255.252.0" gives 22); nothing for any
// other text.
std::optional<int> prefixBitsOfMask(const std::string& mask);

// The addresses of address/bits; the network and broadcast addresses are left out when the
// prefix has any others (/30 and wider).
RangeEnds prefixAddresses(scan::Ipv4 address, int bits);

// The range of a sweep without one: a /24 or narrower network gives its /24 as the window
// sweeps it, a network from /16 to /23 all its addresses. Else one sentence: no usable adapter,
// or a network wider than a /16, for which a range must be given.
std::variant<RangeEnds, std::string> automaticRange(const scan::LocalNetworkInfo& local);

// The network (address and prefix length) of an adapter that holds every address of range.
struct OnLinkNetwork
{
    scan::Ipv4 network = 0;
    int bits = 0;
    std::string adapter;
};
std::optional<OnLinkNetwork> networkHolding(const RangeEnds& range,
                                            const std::vector<platform::AdapterRecord>& adapters);

} // namespace trellion::sweep
