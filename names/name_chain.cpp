#include "names/name_chain.h"

namespace trellion::names {

NearbyNameSettings sweepNearbyNames()
{
    NearbyNameSettings settings;
    settings.resendAgain = std::chrono::milliseconds(300);
    settings.wait = std::chrono::milliseconds(450);
    return settings;
}

NameChain::NameChain(platform::NameLookup& dns, const NearbyNameSettings& nearby)
    : m_collector(dns, true, nearby)
{}

std::optional<std::string> NameChain::reverseLookup(const std::string& address)
{
    // The reverse lookup's own text, as the window shows it: it comes first.
    if (std::optional<std::string> dns = m_collector.reverseLookup(address)) {
        return dns;
    }
    const HostNames names = m_collector.namesOf(address);
    return names.mdns ? names.mdns : names.netbios;
}

} // namespace trellion::names
