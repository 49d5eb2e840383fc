/*
 * Probes one address and reports it in two stages: an ARP answer gives the row with its MAC, then
 * a reverse lookup gives the name and description. An address that does not answer reports
 * nothing. The stop flag is read again before the lookup, which is passed over once it is set.
 */
#include "scan/host_probe.h"

#include "scan/ipv4.h"

#include <algorithm>
#include <cstdio>

namespace trellion::scan {

std::string formatMac(const std::uint8_t* bytes, int length)
{
    std::string text;
    for (int i = 0; i < length; ++i) {
        char piece[32];
        std::snprintf(piece, sizeof piece, i + 1 < length ? "%.2X-" : "%.2X", bytes[i]);
        text += piece;
    }
    return text;
}

bool LookUpHostName(const std::string& address, std::string& name, const ProbeContext& context)
{
    if (context.stopRequested.load()) {
        return false;
    }
    auto found = context.names.reverseLookup(address);
    if (!found) {
        return false;
    }
    name = found->substr(0, 999);
    CapitalizeFirstLetter(name);
    return true;
}

void ProbeHost(Ipv4 address, const ProbeContext& context)
{
    if (context.stopRequested.load()) {
        return;
    }
    const arp::ArpAnswer answer = context.resolver.resolve(address, context.stopRequested);
    if (!answer.ok) {
        return;
    }
    // The length is clamped to the array's size, so formatMac stays within its bytes.
    context.results.hostFound(
        address,
        formatMac(answer.mac.data(), std::clamp(answer.length, 0, int(answer.mac.size()))));

    const std::string addressText = ipv4ToText(address);
    const auto& locals = context.local.localAddresses;
    const bool isLocal = std::find(locals.begin(), locals.end(), addressText) != locals.end();
    std::string name;
    if (isLocal && !context.local.hostName.empty()) {
        name = context.local.hostName;
    } else if (!LookUpHostName(addressText, name, context)) {
        // A missing name does not end the probe: hostNamed still follows, so the row opened by
        // hostFound is completed.
        name.clear();
    }
    // The local test comes first and wins when this machine is also the gateway.
    const char* description = isLocal                                       ? LocalSystemText
                              : addressText == context.local.gatewayAddress ? RouterText
                                                                            : "";
    context.results.hostNamed(address, name, description);
}

} // namespace trellion::scan
