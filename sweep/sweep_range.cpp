/*
 * Works out which addresses to sweep and which adapter network holds a given range. Dotted masks
 * become prefix lengths in prefixBitsOfMask, maskOf turns lengths back into masks, and the range
 * functions build on that pair. Input that cannot be used gives an empty optional or a sentence
 * for the user.
 */
#include "sweep/sweep_range.h"

namespace trellion::sweep {
namespace {

// Clamps bits to 0 to 32, as shifting a 32-bit value by 32 or more is undefined. 24 gives
// ~0x000000FF, that is 0xFFFFFF00.
scan::Ipv4 maskOf(int bits)
{
    return bits <= 0 ? 0u : bits >= 32 ? 0xFFFFFFFFu : ~(0xFFFFFFFFu >> bits);
}

} // namespace

std::optional<int> prefixBitsOfMask(const std::string& mask)
{
    const std::optional<scan::Ipv4> value = scan::parseIpv4(mask);
    if (!value) {
        return std::nullopt;
    }
    int bits = 0;
    while (bits < 32 && (*value & (0x80000000u >> bits)) != 0) {
        ++bits;
    }
    if (*value != maskOf(bits)) {
        return std::nullopt; // holes in the mask
    }
    return bits;
}

RangeEnds prefixAddresses(scan::Ipv4 address, int bits)
{
    const scan::Ipv4 mask = maskOf(bits);
    const scan::Ipv4 network = address & mask;
    const scan::Ipv4 broadcast = network | ~mask;
    // For a /31 these two steps would swap the ends, and for a /32 they would leave the prefix.
    if (bits <= 30) {
        return {network + 1, broadcast - 1};
    }
    return {network, broadcast};
}

std::variant<RangeEnds, std::string> automaticRange(const scan::LocalNetworkInfo& local)
{
    if (local.autoRangeStart.empty() || local.localAddresses.empty()) {
        return std::string("No usable network adapter was found, so there is no range to "
                           "sweep; give one, such as 192.168.1.0/24.");
    }
    const RangeEnds slash24{scan::ipv4FromText(local.autoRangeStart),
                            scan::ipv4FromText(local.autoRangeEnd)};
    const std::optional<scan::Ipv4> address = scan::parseIpv4(local.localAddresses.front());
    const std::optional<int> bits = prefixBitsOfMask(local.autoRangeMask);
    if (!address || !bits || *bits >= 24) {
        return slash24;
    }
    if (*bits < WidestPrefixBits) {
        const std::string network = scan::ipv4ToText(*address & maskOf(*bits));
        return "The network of the first adapter, " + network + "/" + std::to_string(*bits) +
               ", is wider than a /16; give a range to sweep, such as " +
               scan::ipv4ToText(*address & maskOf(24)) + "/24.";
    }
    return prefixAddresses(*address, *bits);
}

std::optional<OnLinkNetwork> networkHolding(const RangeEnds& range,
                                            const std::vector<platform::AdapterRecord>& adapters)
{
    for (const platform::AdapterRecord& adapter : adapters) {
        const std::optional<scan::Ipv4> address = scan::parseIpv4(adapter.address);
        const std::optional<int> bits = prefixBitsOfMask(adapter.mask);
        if (adapter.isLoopback || !address || *address == 0 || !bits || *bits == 0) {
            continue;
        }
        const scan::Ipv4 mask = maskOf(*bits);
        // A prefix is one unbroken block, so testing the two ends covers every address between
        // them.
        if ((range.first & mask) == (*address & mask) &&
            (range.second & mask) == (*address & mask)) {
            return OnLinkNetwork{*address & mask, *bits, adapter.name};
        }
    }
    return std::nullopt;
}

} // namespace trellion::sweep
