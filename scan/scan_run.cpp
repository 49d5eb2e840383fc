#include "scan/scan_run.h"

#include <array>
#include <cstdio>
#include <system_error>
#include <thread>

namespace trellion {

std::vector<int> waitBatches(int count)
{
    std::vector<int> batches;
    for (int first = 0; first < count; first += WaitBatchSize) {
        batches.push_back(std::min(WaitBatchSize, count - first));
    }
    return batches;
}

std::string finishMessage(int rows)
{
    char text[1024];
    if (rows > 0) {
        std::snprintf(text, sizeof text,
                      "Scanning is finished. Currently %d %s are connected to your network.", rows,
                      rows == 1 ? "system" : "systems");
    } else {
        std::snprintf(text, sizeof text,
                      "Scanning is finished. No system is currently connected to your Network");
    }
    return text;
}

std::vector<Ipv4> sweepAddresses(Ipv4 start, Ipv4 end)
{
    if ((end & 0xFF) == 0xFF) {
        end -= 1; // the x.y.z.255 broadcast address is never probed
    }
    std::vector<Ipv4> addresses;
    // A range wider than one /24 only comes from settings edited by hand; the run's tables
    // hold 256 addresses, so it stops there.
    for (std::uint64_t address = start; address <= end && addresses.size() < MaxTargets;
         ++address) {
        addresses.push_back(static_cast<Ipv4>(address));
    }
    return addresses;
}

void SweepRange(ScanWindow& window, ResultsSink& results, const ScanServices& services,
                std::mutex& rowInsertLock)
{
    const ProbeContext context{services.resolver, services.names, services.local, rowInsertLock,
                               services.stopRequested};
    std::array<ScanTarget, MaxTargets> targets;
    std::array<std::thread, MaxTargets> threads;
    int created = 0;

    if (const auto range = window.readRange()) {
        int slot = 0;
        for (const Ipv4 address : sweepAddresses(range->first, range->second)) {
            if (services.stopRequested.load()) {
                break;
            }
            ScanTarget& target = targets[static_cast<std::size_t>(slot++)];
            target.addressText = ipv4ToText(address);
            target.resultsList = &results;
            try {
                threads[static_cast<std::size_t>(created)] =
                    std::thread(ProbeHost, &target, std::cref(context));
                ++created;
            } catch (const std::system_error&) {
                // No thread for this address: it is skipped, the others are still waited for.
            }
        }
    }

    int next = 0;
    for (const int batch : waitBatches(created)) {
        for (int i = 0; i < batch; ++i, ++next) {
            threads[static_cast<std::size_t>(next)].join();
        }
    }

    window.showFinishMessage(finishMessage(results.rowCount()));
}

int RunScan(ScanWindow& window, ResultsSink& results, const ScanServices& services)
{
    {
        std::mutex rowInsertLock; // exists exactly while the run's probes may exist
        window.lockControls();
        results.deleteAllRows();
        window.setStartStopCaption("Stop Scan");
        SweepRange(window, results, services, rowInsertLock);
    }
    window.unlockControls();
    window.renumberItems();
    const int rows = results.rowCount();
    if (rows == 0) {
        return 0;
    }
    window.sortByAddress();
    window.enableReport();
    window.setDescriptionWidth(rows < 10 ? 180 : 163);
    return 0;
}

} // namespace trellion
