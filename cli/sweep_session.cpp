#include "cli/sweep_session.h"

#include "arp/arp_helper_client.h"
#include "arp/arp_raw.h"
#include "arp/arp_route.h"
#include "arp/arp_system.h"
#include "arp/file_descriptor.h"
#include "cli/progress_line.h"
#include "cli/sweep_range.h"
#include "cli/wide_core_sweep.h"
#include "names/name_chain.h"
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

constexpr char RawPathNeeded[] =
    "A range wider than a /24 currently needs the raw ARP path: run trellion-scan as root (or "
    "with CAP_NET_RAW), or sweep at most a /24.";

// Why a range wider than a /24 cannot be swept here; empty when it can.
std::string wideSweepRefusal(const RangeEnds& range, const std::string& rangeText, PathChoice path)
{
    const auto adapters = platform::systemAdapterSource().readAdapters();
    if (!adapters || !networkHolding(range, *adapters)) {
        return "No network adapter of this machine holds all of " + rangeText +
               "; a range wider than a /24 must lie inside the network of one adapter.";
    }
    if (path == PathChoice::Helper || path == PathChoice::Kernel) {
        return RawPathNeeded;
    }
    if (const platform::FileDescriptor socket(platform::openArpPacketSocket()); !socket.valid()) {
        return RawPathNeeded;
    }
    return {};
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
    RangeEnds& range = session->m_range;
    if (options.range) {
        range = *options.range;
    } else {
        auto automatic = automaticRange(local);
        if (const auto* sentence = std::get_if<std::string>(&automatic)) {
            error = *sentence;
            return nullptr;
        }
        range = std::get<RangeEnds>(automatic);
        // Without the raw path, a machine on a network wider than a /24 keeps the sweep of its
        // adapter's /24 it had before, and says so, rather than failing where it used to work.
        if (rangeSize(range) > WindowSweepAddresses &&
            wideSweepRefusal(range, {}, options.path) == RawPathNeeded) {
            const std::string whole = session->rangeText();
            range = {ipv4FromText(local.autoRangeStart), ipv4FromText(local.autoRangeEnd)};
            if (!options.quiet) {
                std::fprintf(stderr,
                             "trellion-scan: only the /24 of this machine's network %s is swept: "
                             "all of it needs the raw ARP path (root, or CAP_NET_RAW).\n",
                             whole.c_str());
            }
        }
    }
    // Wider than a /24: the wide sweep (one sender, one reader), on the raw path only so far.
    session->m_wide = rangeSize(range) > WindowSweepAddresses;
    if (session->m_wide) {
        if (const std::string refusal = wideSweepRefusal(range, session->rangeText(), options.path);
            !refusal.empty()) {
            error = refusal;
            return nullptr;
        }
        return session;
    }
    const std::vector<Ipv4> addresses = sweepAddresses(range.first, range.second);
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
    const bool inRange = gateway && *gateway >= m_range.first && *gateway <= m_range.second;
    if (!gateway || *gateway == 0 || !(inRange || sameSlash24(*gateway, m_range.first))) {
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
    // The rows' names as the window gives them (DNS, else mDNS, else NetBIOS), so that the
    // window's report formats hold the same; without names nothing is asked.
    names::NearbyNameSettings nearby;
    nearby.mdns = nearby.netbios = false;
    names::NameCollector quiet(platform::systemNameLookup(), false, nearby);
    std::optional<names::NameChain> chain;
    if (m_options.names) {
        chain.emplace(platform::systemNameLookup(), names::NearbyNameSettings{});
    }
    platform::NameLookup& names = chain ? static_cast<platform::NameLookup&>(*chain) : quiet;

    SweepCounters counters;
    ScanReport report;
    report.first = m_range.first;
    report.last = m_range.second;
    report.started = utcNow();
    report.path =
        platform::arpPathName(m_wide ? platform::ArpPath::Raw : m_choice.resolver->path());
    CoreSweep sweep;
    {
        std::optional<ProgressLine> progress;
        if (showProgress) {
            const std::size_t count =
                m_wide ? rangeSize(m_range) : sweepAddresses(m_range.first, m_range.second).size();
            progress.emplace(stderr, counters, static_cast<int>(count));
        }
        if (m_wide) {
            // The raw path was checked when the session was prepared; should it have gone
            // since, the sweep finds nothing rather than failing halfway through a watch.
            std::optional<CoreSweep> swept = runWideCoreSweep(
                m_range.first, m_range.second, m_options.rate, names, m_local, stop, counters);
            if (swept) {
                sweep = std::move(*swept);
            }
        } else {
            sweep = runCoreSweep(m_range.first, m_range.second, *m_choice.resolver, names, m_local,
                                 stop, counters);
        }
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
    const std::map<std::string, names::HostNames> collected =
        chain ? chain->collected() : quiet.collected();
    for (const ReportRow& row : sweep.rows) {
        report.hosts.push_back(
            hostFromRow(row, collected, m_vendors->size() > 0 ? &*m_vendors : nullptr, m_local));
    }
    return report;
}

} // namespace trellion::cli
