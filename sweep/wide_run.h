#pragma once

#include "arp/shared/wide_sweep.h"
#include "scan/local_network.h"
#include "sweep/host_naming.h"
#include "sweep/sweep_observer.h"

#include <functional>
#include <optional>

// The sweep of a range wider than a /24: the wide sweep's one sender and one reader (on the
// raw path, in the helper, or on the kernel path), then the names of the hosts found, a
// bounded number at a time. The hosts are those the narrow sweep would give for the same
// answers.
namespace trellion::sweep {

// How many hosts' names are looked up at once (each with its reverse lookup and, when the
// name sources are on, an mDNS and a NetBIOS question).
inline constexpr int NameLookupsInFlight = 16;

// One path's wide sweep; nothing when it cannot run.
using WideSweeper = std::function<std::optional<arp::WideSweepResult>(
    scan::Ipv4 first, scan::Ipv4 last, const arp::SweepPlanSettings& settings,
    const std::atomic<bool>& stop, const arp::WideSweep::Progress& progress)>;

// The hosts found, named and by address; nothing when the sweeper could not run. rate:
// requests a second, 0 for the default.
std::optional<std::vector<SweptHost>>
runWideSweep(const WideSweeper& sweeper, scan::Ipv4 first, scan::Ipv4 last, int rate,
             const NameSources& names, const scan::LocalNetworkInfo& local,
             const std::atomic<bool>& stopRequested, SweepObserver& observer);

} // namespace trellion::sweep
