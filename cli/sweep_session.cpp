#include "cli/sweep_session.h"

#include "arp/arp_helper_client.h"
#include "arp/arp_route.h"
#include "arp/arp_system.h"
#include "cli/progress_line.h"
#include "names/name_collector.h"
#include "platform/adapters.h"
#include "scan/scan_run.h"

#include <cstdio>
#include <ctime>
#include <future>

namespace trellion::cli {
namespace {

bool onLocalSubnet(Ipv4 address)
{
    return platform::findArpRoute(address).kind != platform::ArpRoute::Kind::NotLocal;
}

} // namespace

std::string utcNow()
{
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    ::gmtime_r(&now, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

std::unique_ptr<SweepSession> SweepSession::prepare(const ScanOptions& options, std::string& error)
{
    std::unique_ptr<SweepSession> session(new SweepSession);
    session->m_options = options;
    LocalNetworkInfo& local = session->m_local;
    if (!InitNetwork() || !DiscoverLocalNetwork(local, platform::systemAdapterSource(),
                                                platform::systemHostNameSource())) {
        error = "The network adapters of this machine cannot be read.";
        return nullptr;
    }
    if (options.range) {
        session->m_range = *options.range;
    } else if (local.autoRangeStart.empty()) {
        error = "No usable network adapter was found, so there is no range to sweep; give one, "
                "such as 192.168.1.0/24.";
        return nullptr;
    } else {
        session->m_range = {ipv4FromText(local.autoRangeStart), ipv4FromText(local.autoRangeEnd)};
    }
    const std::vector<Ipv4> addresses =
        sweepAddresses(session->m_range.first, session->m_range.second);
    if (addresses.empty() ||
        (!onLocalSubnet(addresses.front()) && !onLocalSubnet(addresses.back()))) {
        error = "No network adapter of this machine is on " + session->rangeText() +
                ", so ARP cannot reach it (it lies behind a router or no route leads there).";
        return nullptr;
    }
    const std::string helper =
        options.helperPath.empty() ? platform::findArpHelper() : options.helperPath;
    session->m_choice = chooseResolver(options.path, helper);
    if (!session->m_choice.resolver) {
        error = session->m_choice.error;
        return nullptr;
    }
    return session;
}

std::string SweepSession::rangeText() const
{
    return ipv4ToText(m_range.first) + "-" + ipv4ToText(m_range.second);
}

std::optional<Ipv4> SweepSession::gatewayInRange() const
{
    const std::optional<Ipv4> gateway = parseIpv4(m_local.gatewayAddress);
    if (!gateway || *gateway == 0 || !sameSlash24(*gateway, m_range.first)) {
        return std::nullopt;
    }
    return gateway;
}

ScanReport SweepSession::sweep(std::atomic<bool>& stop, bool showProgress)
{
    // The registries are read while the first sweep runs.
    std::future<vendor::MacVendors> vendors;
    if (!m_vendors) {
        vendors = std::async(std::launch::async, [] {
            vendor::MacVendors registry;
            registry.loadDirectory(vendor::DefaultRegistryDirectory);
            return registry;
        });
    }
    names::NearbyNameSettings nearby;
    nearby.mdns = nearby.netbios = m_options.names;
    names::NameCollector names(platform::systemNameLookup(), m_options.names, nearby);

    SweepCounters counters;
    ScanReport report;
    report.first = m_range.first;
    report.last = m_range.second;
    report.started = utcNow();
    report.path = platform::arpPathName(m_choice.resolver->path());
    CoreSweep sweep;
    {
        std::optional<ProgressLine> progress;
        if (showProgress) {
            progress.emplace(
                stderr, counters,
                static_cast<int>(sweepAddresses(m_range.first, m_range.second).size()));
        }
        sweep = runCoreSweep(m_range.first, m_range.second, *m_choice.resolver, names, m_local,
                             stop, counters);
    }
    report.seconds = std::chrono::duration<double>(sweep.took).count();
    if (!m_vendors) {
        m_vendors.emplace(vendors.get());
    }
    if (m_vendors->size() == 0 && !sweep.rows.empty() && !m_options.quiet && !m_vendorsWarned) {
        m_vendorsWarned = true;
        std::fprintf(stderr,
                     "trellion-scan: vendor names are left out: no IEEE registry was "
                     "found in %s (Debian package ieee-data).\n",
                     vendor::DefaultRegistryDirectory);
    }
    const std::map<std::string, names::HostNames> collected = names.collected();
    for (const ReportRow& row : sweep.rows) {
        report.hosts.push_back(
            hostFromRow(row, collected, m_vendors->size() > 0 ? &*m_vendors : nullptr, m_local));
    }
    return report;
}

} // namespace trellion::cli
