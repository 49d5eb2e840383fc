#pragma once

#include "arp/helper/arp_helper_child.h"
#include "arp/helper/arp_helper_install.h"
#include "arp/helper/arp_helper_range_sweep.h"
#include "arp/helper/arp_helper_resolver.h"
#include "arp/shared/arp_resolver.h"
#include "arp/shared/wide_sweep.h"
#include "names/nearby_names.h"
#include "platform/adapters.h"
#include "platform/name_lookup.h"
#include "scan/local_network.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace trellion::sweep {

// The ARP helper program started for one wide sweep.
class WideHelper
{
public:
    virtual ~WideHelper() = default;
    // Its one sweep; a refusal or a breakdown gives no result.
    virtual arp::HelperRangeOutcome run(scan::Ipv4 first, scan::Ipv4 last,
                                        const arp::SweepPlanSettings& settings,
                                        const std::atomic<bool>& stop,
                                        const arp::WideSweep::Progress& progress) = 0;
};

struct WideHelperStart
{
    std::unique_ptr<WideHelper> helper;                           // null when it serves no sweep
    arp::HelperUnavailable why = arp::HelperUnavailable::Missing; // then why
};

// What a sweep asks of this machine: its network, its ARP paths, its name lookup and its
// clock. systemSweepMachine() is the real one; tests give their own.
class SweepMachine
{
public:
    virtual ~SweepMachine() = default;

    // This machine's addresses, gateway and automatic range; false when they cannot be read.
    virtual bool readLocalNetwork(scan::LocalNetworkInfo& local) = 0;
    virtual std::optional<std::vector<platform::AdapterRecord>> readAdapters() = 0;
    // An ARP route leads to the address (it lies on a network of an adapter).
    virtual bool onLink(scan::Ipv4 address) = 0;
    // The ARP helper program where the program finds it; empty when there is none.
    virtual std::string helperProgram() = 0;

    // The resolvers of a narrow sweep; raw: null without CAP_NET_RAW. The helper's falls back
    // to the kernel path when it breaks down.
    virtual std::unique_ptr<arp::ArpResolver> rawResolver() = 0;
    virtual arp::HelperStart helperResolver(const std::string& helperPath) = 0;
    virtual std::unique_ptr<arp::ArpResolver> kernelResolver() = 0;

    // The wide sweep's paths: whether this process may open a packet socket, the helper, and
    // the sweep itself on the raw or the kernel path (nothing when it cannot run).
    virtual bool rawOpens() = 0;
    virtual WideHelperStart startWideHelper(const std::string& helperPath) = 0;
    virtual std::optional<arp::WideSweepResult>
    wideSweep(arp::ArpPath path, scan::Ipv4 first, scan::Ipv4 last,
              const arp::SweepPlanSettings& settings, const std::atomic<bool>& stop,
              const arp::WideSweep::Progress& progress) = 0;

    // The reverse lookup, and the nearby questions asked beside it when names are on.
    virtual platform::NameLookup& dns() = 0;
    virtual names::NearbyNameSettings nearbyNames() = 0;

    virtual std::chrono::steady_clock::time_point now() = 0;
};

SweepMachine& systemSweepMachine();

} // namespace trellion::sweep
