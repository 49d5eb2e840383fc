#pragma once

#include "names/name_collector.h"

namespace trellion::names {

// The window's name for a host: its reverse-DNS name, else the name its own multicast-DNS
// responder gives, else its NetBIOS name. The three are asked at once (NameCollector), so the
// chain costs the slowest source, bounded by the nearby wait, rather than their sum. Every
// source's name stays available by address for the row's details. Safe to use from every probe
// at once.
class NameChain final : public platform::NameLookup
{
public:
    NameChain(platform::NameLookup& dns, const NearbyNameSettings& nearby);

    std::optional<std::string> reverseLookup(const std::string& address) override;

    // What each address was given, for every address asked so far.
    std::map<std::string, HostNames> collected() const { return m_collector.collected(); }

private:
    NameCollector m_collector;
};

} // namespace trellion::names
