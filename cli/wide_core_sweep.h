#pragma once

#include "arp/shared/wide_sweep.h"
#include "cli/core_sweep.h"

#include <functional>

// trellion-scan's sweep of a range wider than a /24: the wide sweep's one sender and one
// reader (on the raw path, in the helper, or on the kernel path), then the names of the hosts
// found, a bounded number at a time. The rows are those the window's sweep would give for the same
// hosts.
namespace trellion::cli {

// How many hosts' names are looked up at once (each with its reverse lookup and, when the
// name sources are on, an mDNS and a NetBIOS question).
inline constexpr int NameLookupsInFlight = 16;

// One of the paths' wide sweeps (runRawWideSweep and the like); nothing when it cannot run.
using WideSweeper = std::function<std::optional<arp::WideSweepResult>(
    scan::Ipv4 first, scan::Ipv4 last, const arp::SweepPlanSettings& settings,
    const std::atomic<bool>& stop, const arp::WideSweep::Progress& progress)>;

// Nothing when sweeper cannot run. rate: requests a second.
std::optional<CoreSweep> runWideCoreSweep(const WideSweeper& sweeper, scan::Ipv4 first,
                                          scan::Ipv4 last, int rate, platform::NameLookup& names,
                                          const scan::LocalNetworkInfo& local,
                                          std::atomic<bool>& stopRequested,
                                          SweepCounters& counters);

} // namespace trellion::cli
