#pragma once

#include "arp/arp.h"
#include "platform/name_lookup.h"
#include "report/report_writers.h"
#include "scan/ipv4.h"
#include "scan/local_network.h"

#include <atomic>
#include <chrono>
#include <vector>

// The one place where trellion-scan meets the sweep of the window: the same run, probes,
// resolver and name lookup, with a window that only records and a results store in memory.
namespace trellion::cli {

struct SweepCounters
{
    std::atomic<int> asked{0};        // addresses whose ARP question has gone out
    std::atomic<int> found{0};        // hosts that answered
    std::atomic<int> secondsLeft{-1}; // estimated by the wide sweep; -1: no estimate
};

struct CoreSweep
{
    // The results as the window's list would hold them after the run, sorted by address: the
    // address, the host name, the MAC text and the description.
    std::vector<results::ReportRow> rows;
    // From the start of the run to its finish message.
    std::chrono::steady_clock::duration took{};
};

CoreSweep runCoreSweep(scan::Ipv4 first, scan::Ipv4 last, arp::ArpResolver& resolver,
                       platform::NameLookup& names, const scan::LocalNetworkInfo& local,
                       std::atomic<bool>& stopRequested, SweepCounters& counters);

} // namespace trellion::cli
