#pragma once

#include "names/host_names.h"
#include "names/nearby_names.h"
#include "platform/name_lookup.h"

#include <map>
#include <mutex>
#include <string>

namespace trellion::names {

// Stands where a sweep asks for a host's name: while the system's reverse lookup runs, the
// host is asked for its mDNS and NetBIOS names too, so the three sources cost the slowest of
// them, not their sum. The caller still gets the reverse-lookup name alone (what the results
// list shows); every source's name is kept by address. Safe to use from every probe at once.
class NameCollector final : public platform::NameLookup
{
public:
    NameCollector(platform::NameLookup& dns, bool askDns, const NearbyNameSettings& nearby);

    std::optional<std::string> reverseLookup(const std::string& address) override;

    // What each address was given, for every address asked so far.
    std::map<std::string, HostNames> collected() const;
    // What one address was given; nothing from any source when it was not asked.
    HostNames namesOf(const std::string& address) const;

private:
    platform::NameLookup& m_dns;
    bool m_askDns;
    NearbyNameSettings m_nearby;
    mutable std::mutex m_mutex;
    std::map<std::string, HostNames> m_names;
};

} // namespace trellion::names
