#pragma once

#include "arp/shared/arp_resolver.h"
#include "scan/local_network.h"
#include "sweep/host_naming.h"
#include "sweep/sweep_machine.h"
#include "sweep/sweep_observer.h"
#include "sweep/sweep_request.h"

#include <atomic>
#include <memory>
#include <optional>
#include <string>

namespace trellion::sweep {

// One range and its ARP path, prepared once and swept as often as asked (a watch sweeps many
// times). Up to a /24 the narrow sweep runs (a probe per address, as the window sweeps);
// wider ranges take the wide sweep, whose threads do not grow with the range.
class SweepSession final
{
public:
    // Reads this machine's network, settles the range, checks that ARP reaches it and chooses
    // the path. Nothing when the sweep cannot run; then error holds one sentence.
    static std::unique_ptr<SweepSession> prepare(const SweepRequest& request, SweepMachine& machine,
                                                 std::string& error);

    // The window's sweep of start to end (at most MaxTargets addresses from start) with the
    // resolver it made and the network it knows.
    static std::unique_ptr<SweepSession> narrow(scan::Ipv4 start, scan::Ipv4 end,
                                                std::shared_ptr<arp::ArpResolver> resolver,
                                                const scan::LocalNetworkInfo& local,
                                                SweepMachine& machine = systemSweepMachine());

    // One sweep, its names as the request asked; stop ends it early (a stopped sweep keeps
    // what it found). observer hears every host and the end.
    SweepSummary sweep(SweepObserver& observer, const std::atomic<bool>& stop);
    // The same with names from the caller's sources.
    SweepSummary sweep(SweepObserver& observer, const std::atomic<bool>& stop,
                       const NameSources& names);

    scan::Ipv4 first() const { return m_first; }
    scan::Ipv4 last() const { return m_last; }
    std::string rangeText() const;
    // How many addresses one sweep asks.
    int addressCount() const;
    bool wide() const { return m_wide; }
    // The path prepared (a wide sweep may end up on the kernel's, SweepSummary::path).
    arp::ArpPath path() const;
    const scan::LocalNetworkInfo& local() const { return m_local; }
    // The default gateway, when it lies in the swept range or its first /24.
    std::optional<scan::Ipv4> gatewayInRange() const;

private:
    explicit SweepSession(SweepMachine& machine) : m_machine(machine) {}
    std::optional<arp::WideSweepResult> sweepWide(scan::Ipv4 first, scan::Ipv4 last,
                                                  const arp::SweepPlanSettings& settings,
                                                  const std::atomic<bool>& stop,
                                                  const arp::WideSweep::Progress& progress,
                                                  arp::ArpPath& used, SweepObserver& observer);

    SweepMachine& m_machine;
    SweepRequest m_request;
    scan::LocalNetworkInfo m_local;
    scan::Ipv4 m_first = 0;
    scan::Ipv4 m_last = 0;
    bool m_wide = false;
    std::shared_ptr<arp::ArpResolver> m_resolver; // the narrow sweep's
    arp::ArpPath m_widePath = arp::ArpPath::Raw;
    std::string m_helperPath;
    std::unique_ptr<WideHelper> m_helper; // the first wide sweep's, started early
};

} // namespace trellion::sweep
