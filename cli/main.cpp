// trellion-scan: the sweep of the window for terminals and scripts (see trellion-scan(1)).
#include "arp/arp_helper_client.h"
#include "arp/arp_route.h"
#include "arp/arp_system.h"
#include "cli/arp_path_choice.h"
#include "cli/core_sweep.h"
#include "cli/output_file.h"
#include "cli/progress_line.h"
#include "cli/scan_compare.h"
#include "cli/scan_formats.h"
#include "names/name_collector.h"
#include "platform/adapters.h"
#include "product_constants.h"
#include "scan/scan_run.h"

#include <QCoreApplication>
#include <cstdio>
#include <ctime>
#include <future>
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

bool onLocalSubnet(Ipv4 address)
{
    return platform::findArpRoute(address).kind != platform::ArpRoute::Kind::NotLocal;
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
        auto read = loadPreviousSweep(options.comparePath);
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
    std::pair<Ipv4, Ipv4> range;
    if (options.range) {
        range = *options.range;
    } else if (local.autoRangeStart.empty()) {
        return fail(ExitCannotSweep, "No usable network adapter was found, so there is no "
                                     "range to sweep; give one, such as 192.168.1.0/24.");
    } else {
        range = {ipv4FromText(local.autoRangeStart), ipv4FromText(local.autoRangeEnd)};
    }
    const std::vector<Ipv4> addresses = sweepAddresses(range.first, range.second);
    const std::string rangeText = ipv4ToText(range.first) + "-" + ipv4ToText(range.second);
    if (addresses.empty() ||
        (!onLocalSubnet(addresses.front()) && !onLocalSubnet(addresses.back()))) {
        return fail(ExitCannotSweep, "No network adapter of this machine is on " + rangeText +
                                         ", so ARP cannot reach it (it lies behind a router "
                                         "or no route leads there).");
    }

    const std::string helper =
        options.helperPath.empty() ? platform::findArpHelper() : options.helperPath;
    ResolverChoice choice = chooseResolver(options.path, helper);
    if (!choice.resolver) {
        return fail(ExitCannotSweep, choice.error);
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
    report.path = platform::arpPathName(choice.resolver->path());
    CoreSweep sweep;
    {
        std::optional<ProgressLine> progress;
        if (showProgress) {
            progress.emplace(stderr, counters, static_cast<int>(addresses.size()));
        }
        sweep =
            runCoreSweep(range.first, range.second, *choice.resolver, names, local, stop, counters);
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
