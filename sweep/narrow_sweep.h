#pragma once

#include "arp/shared/arp_resolver.h"
#include "scan/local_network.h"
#include "sweep/host_naming.h"
#include "sweep/sweep_observer.h"

#include <atomic>
#include <vector>

// The window's sweep of its /24: one probe thread per address, each asking its address and
// then naming the host that answered.
namespace trellion::sweep {

// A narrow sweep probes at most this many addresses.
inline constexpr int MaxTargets = 256;

// The addresses a narrow sweep probes: start to end, the .255 of the end never, at most
// MaxTargets.
std::vector<scan::Ipv4> sweepAddresses(scan::Ipv4 start, scan::Ipv4 end);

// What every probe of one sweep shares.
struct ProbeContext
{
    arp::ArpResolver& resolver;
    const NameSources& names;
    const scan::LocalNetworkInfo& local;
    SweepObserver& observer;
    const std::atomic<bool>& stopRequested;
};

// One address: the ARP request; for a host that answers, hostFound, then its names and
// hostNamed.
void ProbeHost(scan::Ipv4 address, const ProbeContext& context);

// Starts a probe per address and waits for all of them.
void SweepRange(const ProbeContext& context, scan::Ipv4 start, scan::Ipv4 end);

} // namespace trellion::sweep
