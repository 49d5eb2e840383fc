// trellion-scan: the sweep of the window for terminals and scripts (see trellion-scan(1)).
#include "cli/output_file.h"
#include "cli/recorded_report.h"
#include "cli/scan_compare.h"
#include "cli/scan_formats.h"
#include "cli/scan_session.h"
#include "cli/store_formats.h"
#include "cli/store_init.h"
#include "cli/watch.h"
#include "devices/device_store.h"
#include "platform/adapters.h"
#include "product_constants.h"

#include <QCoreApplication>
#include <cstdio>
#include <ctime>
#include <unistd.h>

using namespace trellion;
using namespace trellion::cli;
using namespace trellion::scan;

namespace {

// The exit statuses scripts see. ExitRan does not promise that a host answered or that the sweep
// was recorded: those cases give a notice on standard error at most.
constexpr int ExitRan = 0;
constexpr int ExitOutputFailed = 1;
constexpr int ExitUsage = 2;
constexpr int ExitCannotSweep = 3;
constexpr int ExitStore = 4;

// Hands the status back so that a caller can print and return in one statement. runSweep also
// calls it with ExitRan and drops the result, to print a notice and carry on.
int fail(int status, const std::string& sentence)
{
    std::fprintf(stderr, "trellion-scan: %s\n", sentence.c_str());
    return status;
}

// The order matters: the earlier sweep is read and the output checked first, then comes the sweep,
// then the marks from the store or from the earlier sweep, and the writing last.
int runSweep(const ScanOptions& options)
{
    std::optional<PreviousSweep> previous;
    if (!options.comparePath.empty()) {
        // Read in full before anything is written, so --compare and the output may name the same
        // file: the old sweep is already in memory when the new one replaces it.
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
    std::string error;
    // Without a store location the recorder still gives the vendors, and records nothing.
    const std::string store = options.record ? devices::storeLocation(options.storeLocation) : "";
    std::unique_ptr<ScanSession> session =
        ScanSession::prepare(options, {store, mac_vendors::DefaultRegistryDirectory, {}}, error);
    if (!session) {
        return fail(ExitCannotSweep, error);
    }
    // Progress goes to standard error and only to a terminal, so redirected output and logs stay
    // free of redrawn lines.
    const bool showProgress = !options.quiet && ::isatty(STDERR_FILENO) == 1;
    std::atomic<bool> stop{false};
    FinishedSweep finished = session->sweep(stop, showProgress);
    ScanReport& report = finished.report;
    // Counted before the store or the comparison adds rows for hosts that are gone. With 5 answers
    // and 2 gone hosts the report has 7 rows, and the closing line still says 5 hosts answered.
    const std::size_t answered = report.hosts.size();
    // --quiet silences this notice, but not the two below, which tell the user that the sweep was
    // not recorded in the usual way.
    if (const auto replayed = replayedSentence(finished.outcome, store);
        replayed && !options.quiet) {
        fail(ExitRan, *replayed);
    }
    // A sweep that was spooled or could not be recorded is still reported and still ends with
    // ExitRan; it only goes without what takeRecording would add.
    if (finished.outcome.spooled) {
        fail(ExitRan, keptSentence(finished.outcome));
    } else if (finished.outcome.storeProblem) {
        fail(ExitRan, *finished.outcome.storeProblem + " This sweep is not recorded.");
    } else {
        // The window's report formats keep the window's rows; only a comparison marks them.
        const bool ownFormat = options.format == OutputFormat::Table ||
                               options.format == OutputFormat::Csv ||
                               options.format == OutputFormat::Json;
        // Marks from the store must stay off when a comparison follows. They would add rows for
        // gone hosts, and markAgainst would take those rows for hosts that answered this sweep.
        takeRecording(report, finished.outcome, !previous && ownFormat);
    }
    if (previous) {
        report.comparedWith = options.comparePath;
        markAgainst(report, *previous);
    }
    if (!output.write(formatOutput(report, options.format))) {
        return fail(ExitOutputFailed, "The output could not be written (" + output.error() + ").");
    }
    if (showProgress) {
        std::fprintf(stderr, "%d %s answered in %s, %.2f s, %s path.\n", static_cast<int>(answered),
                     answered == 1 ? "host" : "hosts", session->rangeText().c_str(), report.seconds,
                     report.path.c_str());
    }
    return ExitRan;
}

// The store for a command that only reads it or changes one device; nothing (after one
// sentence on standard error) when it cannot be used, or, with status ExitRan, when no sweep
// was ever recorded.
std::unique_ptr<devices::DeviceStore> existingStore(const ScanOptions& options,
                                                    devices::StoreAccess access, int& status)
{
    const std::string location = devices::storeLocation(options.storeLocation);
    auto opened = devices::DeviceStore::openExisting(location, access);
    // The result holds one of three things: an error, monostate for a store that is missing or
    // empty, or the open store.
    if (const auto* error = std::get_if<devices::StoreError>(&opened)) {
        status = fail(ExitStore, error->message);
        return nullptr;
    }
    if (std::holds_alternative<std::monostate>(opened)) {
        // A null store with ExitRan is a case of its own for the callers: runList writes an empty
        // list, runChange turns it into a failure.
        status = fail(ExitRan, "No sweep has been recorded yet (the device store " + location +
                                   " does not exist or is empty).");
        return nullptr;
    }
    return std::get<std::unique_ptr<devices::DeviceStore>>(std::move(opened));
}

// The network of this machine's first usable adapter, as the store knows it; 0 for every
// network. Nothing (after one sentence) when the store knows none there.
std::optional<std::int64_t> currentNetwork(const ScanOptions& options, devices::DeviceStore& store,
                                           int& status)
{
    if (options.allNetworks) {
        return 0;
    }
    LocalNetworkInfo local;
    // The order of the tests matters: the network is set up first, discovery then fills local, and
    // only after that does autoRangeStart mean something. An empty start counts as no usable
    // network.
    if (!InitNetwork() ||
        !DiscoverLocalNetwork(local, platform::systemAdapterSource(),
                              platform::systemHostNameSource()) ||
        local.autoRangeStart.empty()) {
        status = fail(ExitStore, "No usable network adapter was found, so there is no current "
                                 "network; --all-networks lists every network.");
        return std::nullopt;
    }
    // The store is asked by subnet, worked out from the first address of the range a sweep would
    // take by default.
    const std::string subnet = devices::subnetOf(ipv4FromText(local.autoRangeStart));
    auto network = store.latestNetwork(subnet);
    if (const auto* error = std::get_if<devices::StoreError>(&network)) {
        status = fail(ExitStore, error->message);
        return std::nullopt;
    }
    const auto& found = std::get<std::optional<devices::Network>>(network);
    if (!found) {
        status = fail(ExitRan, "No sweep of " + subnet +
                                   " has been recorded; --all-networks lists every network.");
        return std::nullopt;
    }
    return found->id;
}

// Serves both the devices and the events command. The output is checked before the store is
// opened, and a failed query returns before anything is written, so an existing output file is
// then left as it was.
int runList(const ScanOptions& options)
{
    OutputFile output(options.outputPath);
    if (!output.canWrite()) {
        return fail(ExitUsage, "The output file " + options.outputPath + " cannot be written (" +
                                   output.error() + ").");
    }
    int status = ExitRan;
    // status is changed only when no store comes back, and then tells a real failure from a store
    // with nothing recorded yet.
    std::unique_ptr<devices::DeviceStore> store =
        existingStore(options, devices::StoreAccess::Read, status);
    std::string text;
    if (store) {
        const std::optional<std::int64_t> network = currentNetwork(options, *store, status);
        if (!network) {
            return status;
        }
        if (options.command == Command::Devices) {
            auto devices = store->devices(*network);
            if (const auto* error = std::get_if<devices::StoreError>(&devices)) {
                return fail(ExitStore, error->message);
            }
            text = formatDevices(std::get<std::vector<devices::Device>>(devices), options.format,
                                 options.allNetworks);
        } else {
            // The time is a point in the past, in seconds: sinceSeconds of 3600 asks for events
            // from one hour ago onwards.
            auto events = store->events(std::time(nullptr) - options.sinceSeconds, *network);
            if (const auto* error = std::get_if<devices::StoreError>(&events)) {
                return fail(ExitStore, error->message);
            }
            text = formatEvents(std::get<std::vector<devices::DeviceEvent>>(events), options.format,
                                options.allNetworks);
        }
    } else if (status != ExitRan) {
        return status;
    } else {
        // Nothing recorded yet is no failure: the empty list is still written in the chosen
        // format, so a script finds output where it expects it.
        text = options.command == Command::Devices ? formatDevices({}, options.format, false)
                                                   : formatEvents({}, options.format, false);
    }
    if (!output.write(text)) {
        return fail(ExitOutputFailed, "The output could not be written (" + output.error() + ").");
    }
    return ExitRan;
}

// Sets a label on one device or forgets it. The MAC address is parsed before the store is opened,
// so a typing mistake is a usage error whatever state the store is in.
int runChange(const ScanOptions& options)
{
    const std::optional<scan::MacAddress> mac = scan::parseMac(options.mac);
    if (!mac) {
        return fail(ExitUsage, "'" + options.mac +
                                   "' is not a MAC address; write it like 02-00-C6-33-64-07 or "
                                   "02:00:c6:33:64:07.");
    }
    int status = ExitRan;
    std::unique_ptr<devices::DeviceStore> store =
        existingStore(options, devices::StoreAccess::Change, status);
    if (!store) {
        // A missing or empty store is fine for a list but not here: the named device cannot be in
        // it, so ExitRan becomes ExitStore.
        return status == ExitRan ? ExitStore : status;
    }
    // Both calls give an error or a count. A count of 0 means that no recorded device has this
    // address, which is reported as a failure below.
    auto changed = options.command == Command::Label ? store->label(*mac, options.labelText)
                                                     : store->forget(*mac);
    if (const auto* error = std::get_if<devices::StoreError>(&changed)) {
        return fail(ExitStore, error->message);
    }
    if (std::get<int>(changed) == 0) {
        return fail(ExitStore,
                    "No device with the MAC address " + scan::macToText(*mac) + " is recorded.");
    }
    return ExitRan;
}

// store init: one line on standard output for what was done to the schema.
int runStoreInit(const ScanOptions& options)
{
    auto done = initStore(devices::storeLocation(options.storeLocation));
    if (const auto* error = std::get_if<devices::StoreError>(&done)) {
        return fail(ExitStore, error->message);
    }
    std::printf("%s\n", std::get<std::string>(done).c_str());
    return ExitRan;
}

} // namespace

// Parses the arguments into one of several outcomes and acts on it. Help and version go to
// standard output with ExitRan, a usage error goes to standard error with ExitUsage, and options
// lead to the function for their command, whose result is the exit status.
int main(int argc, char** argv)
{
    // Qt Core: the JSON reader of --compare, the data directory, the session bus of watch.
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
    // Help, version and usage errors have returned by now; std::get would throw if anything but
    // options were left.
    const ScanOptions& options = std::get<ScanOptions>(parsed);
    switch (options.command) {
    case Command::Sweep:
        return runSweep(options);
    case Command::Devices:
    case Command::Events:
        return runList(options);
    case Command::Label:
    case Command::Forget:
        return runChange(options);
    case Command::Watch:
        return runWatch(options);
    case Command::StoreInit:
        return runStoreInit(options);
    }
    // Reached only by a command without a case above. The switch has no default, so a compiler can
    // warn when a new command is left out.
    return ExitUsage;
}
