/*
 * Learns this machine's name, addresses, gateway and a default sweep range. DiscoverLocalNetwork
 * filters the adapter table through isUsable, collects the address of each adapter that passes,
 * and takes gateway, mask and range from the first of them alone. gatewayInRange turns the gateway
 * text of such a record back into a number.
 */
#include "scan/local_network.h"

#include "platform/socket_layer.h"
#include "scan/ipv4.h"

#include <algorithm>
#include <cctype>

namespace trellion::scan {
namespace {

// The record keeps at most this much of each text, so that a hostile adapter table or host
// name cannot make it grow without bound.
constexpr std::size_t HostNameLimit = 499;
constexpr std::size_t ShortTextLimit = 99;
constexpr std::size_t DescriptionLimit = 999;

std::string limited(std::string text, std::size_t limit)
{
    if (text.size() > limit) {
        text.resize(limit);
    }
    return text;
}

bool isUsable(const platform::AdapterRecord& adapter)
{
    if (adapter.isLoopback) {
        return false;
    }
    std::string description = limited(adapter.description, DescriptionLimit);
    // Lower-cased so that the match ignores case; the unsigned char parameter keeps negative
    // values away from std::tolower, for which they are undefined.
    std::transform(description.begin(), description.end(), description.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (description.find("vmware") != std::string::npos) {
        return false;
    }
    return adapter.address != "0.0.0.0" && adapter.address != "127.0.0.1" &&
           adapter.mask != "0.0.0.0" && adapter.gateway != "0.0.0.0";
}

} // namespace

bool InitNetwork(const std::function<bool()>& openSocket)
{
    return openSocket();
}

bool InitNetwork()
{
    return InitNetwork(platform::canOpenDatagramSocket);
}

void CapitalizeFirstLetter(std::string& text)
{
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') {
        text[0] = static_cast<char>(text[0] - 'a' + 'A');
    }
}

std::optional<Ipv4> gatewayInRange(const LocalNetworkInfo& info, Ipv4 first, Ipv4 last)
{
    const std::optional<Ipv4> gateway = parseIpv4(info.gatewayAddress);
    if (!gateway || *gateway == 0) {
        return std::nullopt;
    }
    const bool inRange = *gateway >= first && *gateway <= last;
    return inRange || sameSlash24(*gateway, first) ? gateway : std::nullopt;
}

bool DiscoverLocalNetwork(LocalNetworkInfo& info, platform::AdapterSource& adapters,
                          platform::HostNameSource& hostNames)
{
    // Starting from an empty record keeps a repeated call from adding to old addresses; the host
    // name is filled in even when the table then fails.
    info = LocalNetworkInfo{};
    if (auto name = hostNames.hostName()) {
        info.hostName = limited(*name, HostNameLimit);
        CapitalizeFirstLetter(info.hostName);
    }

    const auto table = adapters.readAdapters();
    if (!table || table->empty()) {
        return false;
    }
    for (const auto& adapter : *table) {
        if (!isUsable(adapter)) {
            continue;
        }
        info.localAddresses.push_back(adapter.address);
        if (info.localAddresses.size() == 1) {
            info.gatewayAddress = limited(adapter.gateway, ShortTextLimit);
            const std::string prefix =
                limited(adapter.address.substr(0, adapter.address.rfind('.') + 1), ShortTextLimit);
            info.autoRangeStart = limited(prefix + "1", ShortTextLimit);
            info.autoRangeEnd = limited(prefix + "255", ShortTextLimit);
            info.autoRangeMask = limited(adapter.mask, ShortTextLimit);
        }
    }
    // Also reached when no adapter was usable; addresses, gateway and range are then empty.
    return true;
}

} // namespace trellion::scan
