#pragma once

#include "names/name_collector.h"

namespace trellion::names {

// The nearby questions as a sweep of the window asks them: a host that drops them silently
// costs at most 450 ms after it answered ARP, which ends before the raw path's wait for the
// addresses nobody holds (its last request leaves at 400 ms, answers are taken for 800 ms from
// the first) for a host that answered within its first 0.35 s, the late ones of a busy network
// included; the second resend at 300 ms still falls inside the bound.
NearbyNameSettings sweepNearbyNames();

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
    // What one address was given; nothing from any source when it was not asked.
    HostNames namesOf(const std::string& address) const { return m_collector.namesOf(address); }

private:
    NameCollector m_collector;
};

} // namespace trellion::names
