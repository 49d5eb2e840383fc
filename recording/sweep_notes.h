#pragma once

#include "scan/results_sink.h"

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace trellion::recording {

struct NotedHost
{
    scan::Ipv4 address = 0;
    std::string mac;
};

// Passes every report of a run on and keeps the hosts that answered, for what the run does
// once its probes have ended. Safe to call from every probe at once.
class SweepNotes final : public scan::ResultsSink
{
public:
    explicit SweepNotes(scan::ResultsSink& results) : m_results(results) {}

    void clear() override;
    void hostFound(scan::Ipv4 address, const std::string& mac) override;
    void hostNamed(scan::Ipv4 address, const std::string& name,
                   const std::string& description) override;

    // Since the last clear, by address.
    std::vector<NotedHost> hosts() const;

private:
    scan::ResultsSink& m_results;
    mutable std::mutex m_mutex;
    std::map<scan::Ipv4, std::string> m_macs;
};

} // namespace trellion::recording
