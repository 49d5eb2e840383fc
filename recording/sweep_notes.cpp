/*
 * Passes a run's reports to another sink while noting address and MAC of each host found. The
 * mutex guards the noted map alone.
 */
#include "recording/sweep_notes.h"

namespace trellion::recording {

void SweepNotes::clear()
{
    {
        // Released before m_results is called, so a slow sink does not hold up other probes, and
        // one that calls hosts() cannot deadlock.
        const std::lock_guard lock(m_mutex);
        m_macs.clear();
    }
    m_results.clear();
}

void SweepNotes::hostFound(scan::Ipv4 address, const std::string& mac)
{
    {
        const std::lock_guard lock(m_mutex);
        // The first MAC noted for an address stays; a later report with another one is still
        // passed on below.
        m_macs.emplace(address, mac);
    }
    m_results.hostFound(address, mac);
}

void SweepNotes::hostNamed(scan::Ipv4 address, const std::string& name,
                           const std::string& description)
{
    m_results.hostNamed(address, name, description);
}

std::vector<NotedHost> SweepNotes::hosts() const
{
    const std::lock_guard lock(m_mutex);
    std::vector<NotedHost> hosts;
    hosts.reserve(m_macs.size());
    for (const auto& [address, mac] : m_macs) {
        hosts.push_back({address, mac});
    }
    return hosts;
}

} // namespace trellion::recording
