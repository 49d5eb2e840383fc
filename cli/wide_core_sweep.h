#pragma once

#include "cli/core_sweep.h"

// trellion-scan's sweep of a range wider than a /24: the wide sweep's one sender and one
// reader on the raw path, then the names of the hosts found, a bounded number at a time. The
// rows are those the window's sweep would give for the same hosts.
namespace trellion::cli {

// How many hosts' names are looked up at once (each with its reverse lookup and, when the
// name sources are on, an mDNS and a NetBIOS question).
inline constexpr int NameLookupsInFlight = 16;

// Nothing when the raw path cannot be used (no CAP_NET_RAW) or no adapter's network holds the
// range. rate: requests a second.
std::optional<CoreSweep> runWideCoreSweep(Ipv4 first, Ipv4 last, int rate,
                                          platform::NameLookup& names,
                                          const LocalNetworkInfo& local,
                                          std::atomic<bool>& stopRequested,
                                          SweepCounters& counters);

} // namespace trellion::cli
