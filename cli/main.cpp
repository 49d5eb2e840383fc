// trellion-scan: the sweep of the window for terminals and scripts (see trellion-scan(1)).
#include "arp/arp_helper_client.h"
#include "arp/arp_raw.h"
#include "arp/arp_route.h"
#include "arp/arp_system.h"
#include "arp/file_descriptor.h"
#include "cli/arp_path_choice.h"
#include "cli/core_sweep.h"
#include "cli/output_file.h"
#include "cli/progress_line.h"
#include "cli/scan_compare.h"
#include "cli/scan_formats.h"
#include "cli/sweep_range.h"
#include "cli/wide_core_sweep.h"
#include "names/name_collector.h"
#include "platform/adapters.h"
#include "product_constants.h"
#include "scan/scan_run.h"

#include <QCoreApplication>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <future>
#include <sstream>
#include <unistd.h>

using namespace trellion;
using namespace trellion::cli;

namespace {

constexpr int ExitRan = 0;
constexpr int ExitOutputFailed = 1;
constexpr int ExitUsage = 2;
constexpr int ExitCannotSweep = 3;

int fail(int status, const std::string& sentence)
{
    std::fprintf(stderr, "trellion-scan: %s\n", sentence.c_str());
    return status;
}

std::string utcNow()
{
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    ::gmtime_r(&now, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

std::optional<std::string> readWholeFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return std::nullopt;
    }
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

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

int main(int argc, char** argv)
{
    // Qt Core only: the JSON reader of --compare.
    QCoreApplication application(argc, argv);
    std::vector<std::string> arguments(argv + 1, argv + argc);
    const ParsedCommandLine parsed = parseCommandLine(arguments);
    if (std::holds_alternative<ShowHelp>(parsed)) {
        std::fputs(helpText(), stdout);
        return ExitRan;
    }
    if (std::holds_alternative<ShowVersion>(parsed)) {
        std::printf("trellion-scan %s\n", ProductVersion);
        return ExitRan;
    }
    if (const auto* error = std::get_if<UsageError>(&parsed)) {
        return fail(ExitUsage, error->message);
    }
    const ScanOptions& options = std::get<ScanOptions>(parsed);

    std::optional<PreviousSweep> previous;
    if (!options.comparePath.empty()) {
        const std::optional<std::string> text = readWholeFile(options.comparePath);
        if (!text) {
            return fail(ExitUsage,
                        "The previous sweep " + options.comparePath + " cannot be read.");
        }
        auto read = readPreviousSweep(*text, options.comparePath);
        if (const auto* error = std::get_if<std::string>(&read)) {
            return fail(ExitUsage, *error);
        }
        previous = std::get<PreviousSweep>(std::move(read));
    }
    // Checked before the sweep, so that a wrong path costs no sweep; written after it.
    OutputFile output(options.outputPath);
    if (!output.canWrite()) {
        return fail(ExitUsage, "The output file " + options.outputPath + " cannot be written (" +
                                   output.error() + ").");
    }

    LocalNetworkInfo local;
    if (!InitNetwork() || !DiscoverLocalNetwork(local, platform::systemAdapterSource(),
                                                platform::systemHostNameSource())) {
        return fail(ExitCannotSweep, "The network adapters of this machine cannot be read.");
    }
    RangeEnds range;
    if (options.range) {
        range = *options.range;
    } else {
        auto automatic = automaticRange(local);
        if (const auto* sentence = std::get_if<std::string>(&automatic)) {
            return fail(ExitCannotSweep, *sentence);
        }
        range = std::get<RangeEnds>(automatic);
        // Without the raw path, a machine on a network wider than a /24 keeps the sweep of its
        // adapter's /24 it had before, and says so, rather than failing where it used to work.
        if (rangeSize(range) > WindowSweepAddresses &&
            wideSweepRefusal(range, {}, options.path) == RawPathNeeded) {
            const std::string whole = ipv4ToText(range.first) + "-" + ipv4ToText(range.second);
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
    const bool wide = rangeSize(range) > WindowSweepAddresses;
    const std::size_t addressCount =
        wide ? rangeSize(range) : sweepAddresses(range.first, range.second).size();
    const std::string rangeText = ipv4ToText(range.first) + "-" + ipv4ToText(range.second);
    if (wide) {
        if (const std::string refusal = wideSweepRefusal(range, rangeText, options.path);
            !refusal.empty()) {
            return fail(ExitCannotSweep, refusal);
        }
    } else if (addressCount == 0 ||
               (!onLocalSubnet(range.first) &&
                !onLocalSubnet(sweepAddresses(range.first, range.second).back()))) {
        return fail(ExitCannotSweep, "No network adapter of this machine is on " + rangeText +
                                         ", so ARP cannot reach it (it lies behind a router "
                                         "or no route leads there).");
    }

    ResolverChoice choice;
    if (!wide) {
        const std::string helper =
            options.helperPath.empty() ? platform::findArpHelper() : options.helperPath;
        choice = chooseResolver(options.path, helper);
        if (!choice.resolver) {
            return fail(ExitCannotSweep, choice.error);
        }
    }

    // The registries are read while the sweep runs.
    std::future<vendor::MacVendors> vendors = std::async(std::launch::async, [] {
        vendor::MacVendors registry;
        registry.loadDirectory(vendor::DefaultRegistryDirectory);
        return registry;
    });
    names::NearbyNameSettings nearby;
    nearby.mdns = nearby.netbios = options.names;
    names::NameCollector names(platform::systemNameLookup(), options.names, nearby);

    const bool showProgress = !options.quiet && ::isatty(STDERR_FILENO) == 1;
    std::atomic<bool> stop{false};
    SweepCounters counters;
    ScanReport report;
    report.first = range.first;
    report.last = range.second;
    report.started = utcNow();
    report.path = platform::arpPathName(wide ? platform::ArpPath::Raw : choice.resolver->path());
    CoreSweep sweep;
    {
        std::optional<ProgressLine> progress;
        if (showProgress) {
            progress.emplace(stderr, counters, static_cast<int>(addressCount));
        }
        if (wide) {
            std::optional<CoreSweep> swept = runWideCoreSweep(
                range.first, range.second, options.rate, names, local, stop, counters);
            if (!swept) {
                return fail(ExitCannotSweep, RawPathNeeded);
            }
            sweep = std::move(*swept);
        } else {
            sweep = runCoreSweep(range.first, range.second, *choice.resolver, names, local, stop,
                                 counters);
        }
    }
    report.seconds = std::chrono::duration<double>(sweep.took).count();

    const vendor::MacVendors registry = vendors.get();
    if (registry.size() == 0 && !sweep.rows.empty() && !options.quiet) {
        std::fprintf(stderr,
                     "trellion-scan: vendor names are left out: no IEEE registry was "
                     "found in %s (Debian package ieee-data).\n",
                     vendor::DefaultRegistryDirectory);
    }
    const std::map<std::string, names::HostNames> collected = names.collected();
    for (const ReportRow& row : sweep.rows) {
        report.hosts.push_back(
            hostFromRow(row, collected, registry.size() > 0 ? &registry : nullptr, local));
    }
    if (previous) {
        report.comparedWith = options.comparePath;
        markAgainst(report, *previous);
    }

    if (!output.write(formatOutput(report, options.format))) {
        return fail(ExitOutputFailed, "The output could not be written (" + output.error() + ").");
    }
    if (showProgress) {
        std::fprintf(stderr, "%d %s answered in %s, %.2f s, %s path.\n",
                     static_cast<int>(sweep.rows.size()), sweep.rows.size() == 1 ? "host" : "hosts",
                     rangeText.c_str(), report.seconds, report.path.c_str());
    }
    return ExitRan;
}
