#pragma once

#include "arp/helper/arp_helper_range_sweep.h"
#include "cli/arp_path_choice.h"
#include "cli/core_sweep.h"
#include "cli/scan_hosts.h"
#include "cli/scan_options.h"
#include "cli/wide_core_sweep.h"
#include "mac_vendors/mac_vendors.h"
#include "scan/local_network.h"

#include <atomic>
#include <memory>
#include <optional>
#include <string>

namespace trellion::cli {

// What one sweep and the next need: the machine's network, the range, the ARP path and the
// vendor registry, found once (a watch sweeps many times with them).
class SweepSession final
{
public:
    // Nothing when the sweep cannot run; then error holds one sentence.
    static std::unique_ptr<SweepSession> prepare(const ScanOptions& options, std::string& error);

    // One sweep of the range; stop ends it early (a stopped sweep keeps what it found).
    ScanReport sweep(std::atomic<bool>& stop, bool showProgress);

    std::pair<scan::Ipv4, scan::Ipv4> range() const { return m_range; }
    std::string rangeText() const;
    const scan::LocalNetworkInfo& local() const { return m_local; }
    // The default gateway, when it lies in the swept range or its first /24.
    std::optional<scan::Ipv4> gatewayInRange() const;

private:
    SweepSession() = default;

    ScanOptions m_options;
    scan::LocalNetworkInfo m_local;
    std::pair<scan::Ipv4, scan::Ipv4> m_range{};
    // The wide sweep on the path prepared; used: the path it ends up taking.
    WideSweeper wideSweeper(arp::ArpPath& used);

    ResolverChoice m_choice; // not used by a wide sweep
    bool m_wide = false;     // wider than a /24: the wide sweep
    arp::ArpPath m_widePath = arp::ArpPath::Raw;
    std::string m_helperPath;
    std::unique_ptr<arp::HelperRangeSweep> m_helper; // the first sweep's, started early
    std::optional<mac_vendors::MacVendors> m_vendors;
    bool m_vendorsWarned = false;
};

// The current time, as "2024-05-01T12:00:00Z".
std::string utcNow();

} // namespace trellion::cli
