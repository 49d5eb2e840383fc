/*
 * Asks one host for its names from up to three sources at once and keeps them by address.
 * reverseLookup sends the nearby questions, runs the system's lookup on the calling thread, then
 * collects the nearby answers and files the result in a map guarded by the mutex. The two readers
 * return copies made under that lock.
 */
#include "names/name_collector.h"

#include "names/name_text.h"

#include <arpa/inet.h>

namespace trellion::names {

NameCollector::NameCollector(platform::NameLookup& dns, bool askDns,
                             const NearbyNameSettings& nearby)
    : m_dns(dns), m_askDns(askDns), m_nearby(nearby)
{}

std::optional<std::string> NameCollector::reverseLookup(const std::string& address)
{
    in_addr parsed{};
    if (::inet_pton(AF_INET, address.c_str(), &parsed) != 1) {
        return std::nullopt;
    }
    HostNames names;
    std::optional<std::string> dns;
    {
        std::optional<NearbyNameQuery> nearby;
        if (m_nearby.mdns || m_nearby.netbios) {
            nearby.emplace(ntohl(parsed.s_addr), m_nearby); // the questions leave now
        }
        if (m_askDns) {
            dns = m_dns.reverseLookup(address);
        }
        if (nearby) {
            NearbyNames found = nearby->collect();
            names.mdns = std::move(found.mdns);
            names.netbios = std::move(found.netbios);
        }
    }
    // Only the kept name goes through displayableDnsName; the caller gets the lookup's text as it
    // came.
    if (dns) {
        names.dns = displayableDnsName(*dns);
    }
    // Taken only once the waiting is over, so lookups of other addresses run side by side. Asking
    // an address again replaces its entry.
    const std::lock_guard lock(m_mutex);
    m_names[address] = std::move(names);
    return dns;
}

std::map<std::string, HostNames> NameCollector::collected() const
{
    const std::lock_guard lock(m_mutex);
    return m_names;
}

HostNames NameCollector::namesOf(const std::string& address) const
{
    const std::lock_guard lock(m_mutex);
    const auto found = m_names.find(address);
    return found != m_names.end() ? found->second : HostNames{};
}

} // namespace trellion::names
