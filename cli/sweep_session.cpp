/*
 * Prepares and runs ARP sweeps of one address range and turns what they find into a report.
 * prepare settles the range and then one ARP path: a range wider than a /24 gets raw, helper or
 * kernel for the wide sweep, a narrower one gets a resolver. sweep can then be called repeatedly;
 * it runs the matching kind of sweep, adds names and vendors to the rows and notes the path really
 * taken. Between calls the session keeps the vendor registry, and a helper started by prepare goes
 * to the first wide sweep that runs.
 */
#include "cli/sweep_session.h"

#include "arp/arp_system.h"
#include "arp/helper/arp_helper_install.h"
#include "arp/helper/arp_helper_range_sweep.h"
#include "arp/kernel/wide_sweep_kernel.h"
#include "arp/raw/arp_raw.h"
#include "arp/raw/wide_sweep_raw.h"
#include "arp/shared/arp_route.h"
#include "arp/shared/file_descriptor.h"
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

bool onLocalSubnet(scan::Ipv4 address)
{
    return arp::findArpRoute(address).kind != arp::ArpRoute::Kind::NotLocal;
}

// Why a range wider than a /24 cannot be swept here; empty when it can.
std::string wideSweepRefusal(const RangeEnds& range, const std::string& rangeText)
{
    const auto adapters = platform::systemAdapterSource().readAdapters();
    if (!adapters || !networkHolding(range, *adapters)) {
        return "No network adapter of this machine holds all of " + rangeText +
               "; a range wider than a /24 must lie inside the network of one adapter.";
    }
    return {};
}

const char* helperVerdictText(arp::HelperSweepVerdict verdict)
{
    switch (verdict) {
    case arp::HelperSweepVerdict::NotOnLink:
        return "the range is not on one network of the adapter it leaves from";
    case arp::HelperSweepVerdict::TooWide:
        return "it sweeps at most a /16";
    case arp::HelperSweepVerdict::RateOutOfBounds:
        return "the rate is outside its bounds";
    case arp::HelperSweepVerdict::AlreadyServing:
        return "it serves another sweep";
    case arp::HelperSweepVerdict::Done:
        break;
    }
    return "no reason given";
}

bool rawPathOpen()
{
    // The attempt itself is the test of whether this process may open a packet socket. The socket
    // is local to this check; the sweep is not given it.
    const arp::FileDescriptor socket(arp::openArpPacketSocket());
    return socket.valid();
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

// Each check returns as soon as it fails, with its sentence in error and no session, so a session
// that is returned has its range and path settled. m_range must be set before the later refusals,
// because rangeText reads it.
std::unique_ptr<SweepSession> SweepSession::prepare(const ScanOptions& options, std::string& error)
{
    std::unique_ptr<SweepSession> session(new SweepSession);
    session->m_options = options;
    scan::LocalNetworkInfo& local = session->m_local;
    if (!scan::InitNetwork() || !scan::DiscoverLocalNetwork(local, platform::systemAdapterSource(),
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
    }
    const std::string helper =
        options.helperPath.empty() ? arp::findArpHelper() : options.helperPath;
    // Wider than a /24: the wide sweep (one sender, one reader) on the path this process may
    // take: raw, else the helper, else the kernel's.
    session->m_wide = rangeSize(range) > WindowSweepAddresses;
    if (session->m_wide) {
        if (const std::string refusal = wideSweepRefusal(range, session->rangeText());
            !refusal.empty()) {
            error = refusal;
            return nullptr;
        }
        session->m_helperPath = helper;
        const PathChoice path = options.path;
        // Raw and Automatic try the socket first. If it does not open, Raw refuses, while
        // Automatic goes on to the helper, or to the kernel when no helper was found. Kernel does
        // not try the socket at all, and a choice that is none of these three needs a helper.
        if ((path == PathChoice::Raw || path == PathChoice::Automatic) && rawPathOpen()) {
            session->m_widePath = arp::ArpPath::Raw;
        } else if (path == PathChoice::Raw) {
            error = RawPathRefusal;
            return nullptr;
        } else if (path == PathChoice::Kernel ||
                   (path == PathChoice::Automatic && helper.empty())) {
            session->m_widePath = arp::ArpPath::Kernel;
        } else if (helper.empty()) {
            error = "No trellion-arp-helper was found beside trellion-scan; give its place with "
                    "--helper FILE.";
            return nullptr;
        } else {
            // The first sweep's helper is started now, so that one that cannot serve says so
            // before anything is swept.
            arp::HelperRangeStart started = arp::HelperRangeSweep::start(helper);
            // A helper that started is kept for the first sweep. One that did not start sends
            // Automatic to the kernel path; with any other choice it ends the preparation with its
            // reason.
            if (started.sweep) {
                session->m_widePath = arp::ArpPath::Helper;
                session->m_helper = std::move(started.sweep);
            } else if (path == PathChoice::Automatic) {
                session->m_widePath = arp::ArpPath::Kernel;
            } else {
                error = helperRefusal(helper, started.why);
                return nullptr;
            }
        }
        return session;
    }
    const std::vector<scan::Ipv4> addresses = scan::sweepAddresses(range.first, range.second);
    // Only the two ends are looked up, and one of them on a local network is enough. The emptiness
    // test must come first, as front and back need an element.
    if (addresses.empty() ||
        (!onLocalSubnet(addresses.front()) && !onLocalSubnet(addresses.back()))) {
        error = "No network adapter of this machine is on " + session->rangeText() +
                ", so ARP cannot reach it (it lies behind a router or no route leads there).";
        return nullptr;
    }
    session->m_choice = chooseResolver(options.path, helper);
    if (!session->m_choice.resolver) {
        error = session->m_choice.error;
        return nullptr;
    }
    return session;
}

// On the helper path the returned function holds the session and used by reference, so both must
// outlive it. used is written only when that path falls back to the kernel; otherwise it stays as
// the caller set it.
WideSweeper SweepSession::wideSweeper(arp::ArpPath& used)
{
    switch (m_widePath) {
    case arp::ArpPath::Raw:
        return arp::runRawWideSweep;
    case arp::ArpPath::Helper:
        break;
    default:
        return [](scan::Ipv4 first, scan::Ipv4 last, const arp::SweepPlanSettings& settings,
                  const std::atomic<bool>& stop, const arp::WideSweep::Progress& progress) {
            return arp::runKernelWideSweep(first, last, settings, stop, progress);
        };
    }
    return [this, &used](
               scan::Ipv4 first, scan::Ipv4 last, const arp::SweepPlanSettings& settings,
               const std::atomic<bool>& stop,
               const arp::WideSweep::Progress& progress) -> std::optional<arp::WideSweepResult> {
        // Each helper runs one sweep: a watch starts one for every sweep after the first. The
        // one started with the session may have ended meanwhile (it lingers a few seconds for
        // its sweep): then a fresh one is started.
        std::unique_ptr<arp::HelperRangeSweep> early = std::move(m_helper);
        const std::string interfaceName = arp::wideSweepRoute(first, last).interfaceName;
        // An early helper gives two attempts, 0 with it and 1 with a fresh one; without it the
        // loop starts at 1 and has a single try. m_helper is null after the move, so the next
        // sweep of a watch begins at 1.
        for (int attempt = early ? 0 : 1; attempt < 2; ++attempt) {
            std::unique_ptr<arp::HelperRangeSweep> helper =
                attempt == 0 ? std::move(early) : arp::HelperRangeSweep::start(m_helperPath).sweep;
            if (!helper) {
                break;
            }
            arp::HelperRangeOutcome outcome =
                helper->run(first, last, settings, interfaceName, stop, progress);
            if (outcome.result) {
                return outcome.result;
            }
            // A refusal ends the attempts at once. Done without a result is no refusal, so the
            // loop goes on to a fresh helper if attempt 1 is still to come.
            if (outcome.verdict != arp::HelperSweepVerdict::Done) {
                if (!m_options.quiet) {
                    std::fprintf(stderr,
                                 "trellion-scan: the ARP helper refused this sweep (%s); the "
                                 "kernel path sweeps it instead.\n",
                                 helperVerdictText(outcome.verdict));
                }
                break;
            }
        }
        // A helper that cannot serve or breaks down costs time, not hosts.
        used = arp::ArpPath::Kernel;
        return arp::runKernelWideSweep(first, last, settings, stop, progress);
    };
}

std::string SweepSession::rangeText() const
{
    return scan::ipv4ToText(m_range.first) + "-" + scan::ipv4ToText(m_range.second);
}

std::optional<scan::Ipv4> SweepSession::gatewayInRange() const
{
    return scan::gatewayInRange(m_local, m_range.first, m_range.second);
}

ScanReport SweepSession::sweep(std::atomic<bool>& stop, bool showProgress)
{
    // The registries are read while the first sweep runs.
    std::future<mac_vendors::MacVendors> vendors;
    if (!m_vendors) {
        // The lambda captures nothing, so the loading thread shares no state with the session; the
        // registry reaches it only through the future.
        vendors = std::async(std::launch::async, [] {
            mac_vendors::MacVendors registry;
            registry.loadDirectory(mac_vendors::DefaultRegistryDirectory);
            return registry;
        });
    }
    // The rows' names as the window gives them (DNS, else mDNS, else NetBIOS), so that the
    // window's report formats hold the same; without names nothing is asked.
    names::NearbyNameSettings nearby;
    nearby.mdns = nearby.netbios = false;
    names::NameCollector quiet(platform::systemNameLookup(), false, nearby);
    std::optional<names::NameChain> chain;
    // The chain is built only when names are wanted. Both it and quiet must live past the sweep,
    // because collected is read afterwards.
    if (m_options.names) {
        chain.emplace(platform::systemNameLookup(), names::NearbyNameSettings{});
    }
    // The cast gives both branches one type, which the conditional operator cannot find for two
    // different classes by itself.
    platform::NameLookup& names = chain ? static_cast<platform::NameLookup&>(*chain) : quiet;

    SweepCounters counters;
    ScanReport report;
    // Read before the first address is asked, so that it can be set against the table as it stands
    // after the sweep.
    report.adaptersAtStart = platform::systemAdapterSource().readAdapters();
    report.first = m_range.first;
    report.last = m_range.second;
    report.started = utcNow();
    // A wide session has no resolver, so m_wide must be tested before the resolver is
    // dereferenced.
    report.path = arp::arpPathName(m_wide ? m_widePath : m_choice.resolver->path());
    CoreSweep sweep;
    {
        // The block destroys the progress line before the vendor warning is written to the same
        // stderr.
        std::optional<ProgressLine> progress;
        if (showProgress) {
            const std::size_t count =
                m_wide ? rangeSize(m_range)
                       : scan::sweepAddresses(m_range.first, m_range.second).size();
            progress.emplace(stderr, counters, static_cast<int>(count));
        }
        if (m_wide) {
            // The path was checked when the session was prepared; should it have gone since,
            // the sweep finds nothing rather than failing halfway through a watch.
            arp::ArpPath used = m_widePath;
            // The sweeper may change used while it runs, so the path's name is written again
            // afterwards. No result sets pathFailed and leaves the rows empty; a sweep that ran
            // and found nobody does not set it.
            std::optional<CoreSweep> swept =
                runWideCoreSweep(wideSweeper(used), m_range.first, m_range.second, m_options.rate,
                                 names, m_local, stop, counters);
            report.path = arp::arpPathName(used);
            report.pathFailed = !swept;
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
        // get waits for the loading thread and works once per future. The test matches the one
        // that started the thread, so later sweeps skip both.
        m_vendors.emplace(vendors.get());
    }
    if (m_vendors->size() == 0 && !sweep.rows.empty() && !m_options.quiet && !m_vendorsWarned) {
        m_vendorsWarned = true;
        std::fprintf(stderr,
                     "trellion-scan: vendor names are left out: no IEEE registry was "
                     "found in %s (Debian package ieee-data).\n",
                     mac_vendors::DefaultRegistryDirectory);
    }
    const std::map<std::string, names::HostNames> collected =
        chain ? chain->collected() : quiet.collected();
    for (const results::ReportRow& row : sweep.rows) {
        report.hosts.push_back(
            hostFromRow(row, collected, m_vendors->size() > 0 ? &*m_vendors : nullptr, m_local));
    }
    return report;
}

} // namespace trellion::cli
