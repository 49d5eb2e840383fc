/*
 * Runs a wide sweep through the given sweeper, then names the hosts found and returns them as rows
 * sorted by address. The sweeper fills the counters through a progress callback while it runs.
 * Only after it ends do worker threads look up names; they share the host index and the results
 * under one mutex, and are joined before the rows are sorted and read.
 */
#include "cli/wide_core_sweep.h"

#include "arp/shared/wide_sweep.h"
#include "results/row_compare.h"
#include "results/scan_results.h"
#include "scan/host_probe.h"

#include <algorithm>
#include <mutex>
#include <thread>

namespace trellion::cli {
namespace {

using Clock = std::chrono::steady_clock;

// A found host's name and description, as the window's probe gives them.
std::pair<std::string, std::string> nameOf(scan::Ipv4 address, platform::NameLookup& names,
                                           const scan::LocalNetworkInfo& local,
                                           const std::atomic<bool>& stopRequested)
{
    const std::string addressText = scan::ipv4ToText(address);
    const auto& locals = local.localAddresses;
    const bool isLocal = std::find(locals.begin(), locals.end(), addressText) != locals.end();
    std::string name;
    // This machine's own name needs no lookup unless it is empty. After a stop no new lookup
    // begins and the name stays empty, but the description is still set.
    if (isLocal && !local.hostName.empty()) {
        name = local.hostName;
    } else if (!stopRequested.load()) {
        if (auto found = names.reverseLookup(addressText)) {
            name = found->substr(0, 999);
            scan::CapitalizeFirstLetter(name);
        }
    }
    const char* description = isLocal                               ? scan::LocalSystemText
                              : addressText == local.gatewayAddress ? scan::RouterText
                                                                    : "";
    return {name, description};
}

} // namespace

std::optional<CoreSweep> runWideCoreSweep(const WideSweeper& sweeper, scan::Ipv4 first,
                                          scan::Ipv4 last, int rate, platform::NameLookup& names,
                                          const scan::LocalNetworkInfo& local,
                                          std::atomic<bool>& stopRequested, SweepCounters& counters)
{
    const Clock::time_point start = Clock::now();
    arp::SweepPlanSettings settings;
    if (rate > 0) {
        settings.rate = rate;
    }
    const std::optional<arp::WideSweepResult> swept =
        sweeper(first, last, settings, stopRequested, [&](const arp::WideSweepProgress& progress) {
            counters.asked = progress.asked;
            counters.found = progress.found;
            // Rounded up to whole seconds: a count of 1 gives 1, 1000 gives 1 and 1001 gives 2.
            counters.secondsLeft = static_cast<int>((progress.timeLeft.count() + 999) / 1000);
        });
    // No value means the sweeper gave no result at all. A result without hosts is different: it
    // goes on and gives an empty list of rows.
    if (!swept) {
        return std::nullopt;
    }
    counters.secondsLeft = -1;

    results::ScanResults results;
    for (const arp::WideSweepHost& host : swept->hosts) {
        results.addFoundHost(host.address, scan::formatMac(host.mac.data(), int(host.mac.size())));
    }
    // The names: a fixed number of workers take the hosts in turn.
    std::mutex mutex;
    std::size_t next = 0;
    const auto worker = [&] {
        for (;;) {
            std::size_t index = 0;
            {
                const std::lock_guard lock(mutex);
                if (next == swept->hosts.size()) {
                    return;
                }
                index = next++;
            }
            const scan::Ipv4 address = swept->hosts[index].address;
            // The lookup runs outside the lock, so a slow one holds up only its own worker; names
            // must therefore accept calls from several threads at once.
            const auto [name, description] = nameOf(address, names, local, stopRequested);
            const std::lock_guard lock(mutex);
            results.finishHost(address, name, description);
        }
    };
    std::vector<std::thread> workers;
    const std::size_t count =
        std::min(swept->hosts.size(), static_cast<std::size_t>(NameLookupsInFlight));
    for (std::size_t i = 0; i < count; ++i) {
        workers.emplace_back(worker);
    }
    for (std::thread& thread : workers) {
        thread.join();
    }

    results::SortState sort;
    if (const auto order = results::sortRowsByColumn(sort, 0, true, results::SortIPAddress,
                                                     results.rowCount(), results)) {
        results.reorder(*order);
    }
    // The time taken includes the name lookups, not the address sweep alone.
    return CoreSweep{results.reportRows(), Clock::now() - start};
}

} // namespace trellion::cli
