#include "scan/host_probe.h"

#include "scan/ipv4.h"

#include <algorithm>
#include <cstdio>

namespace trellion {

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

int ProbeHost(ScanTarget* target, const ProbeContext& context)
{
    if (context.stopRequested.load()) {
        return 0;
    }
    const std::string& address = target->addressText;
    const platform::ArpAnswer answer =
        context.resolver.resolve(ipv4FromText(address), context.stopRequested);
    if (!answer.ok) {
        return 0;
    }
    const std::string mac =
        formatMac(answer.mac.data(), std::clamp(answer.length, 0, int(answer.mac.size())));

    ResultsSink& list = *target->resultsList;
    {
        std::lock_guard lock(context.rowInsertLock);
        list.insertRow(list.rowCount(), address);
    }
    list.setCell(address, 2, mac);
    list.setCell(address, 3, LookingUpText);
    list.setRowColors(address, ColourRed, ColourWhite);

    const auto& locals = context.local.localAddresses;
    const bool isLocal = std::find(locals.begin(), locals.end(), address) != locals.end();
    if (isLocal && !context.local.hostName.empty()) {
        list.setCell(address, 1, context.local.hostName);
    } else if (std::string name; LookUpHostName(address, name, context)) {
        list.setCell(address, 1, name);
    }

    const char* description = isLocal                                   ? LocalSystemText
                              : address == context.local.gatewayAddress ? RouterText
                                                                        : "";
    list.setCell(address, 3, description);
    list.setRowColors(address, ColourBlack, ColourWhite);
    return 0;
}

} // namespace trellion
