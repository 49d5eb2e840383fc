#include "scan/scan_run.h"

#include <cstdio>
#include <system_error>
#include <thread>

namespace trellion::scan {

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

namespace {

// Passes every report on and counts the hosts found, for the finish message.
class CountingSink final : public ResultsSink
{
public:
    explicit CountingSink(ResultsSink& results) : m_results(results) {}
    void clear() override { m_results.clear(); }
    void hostFound(Ipv4 address, const std::string& mac) override
    {
        ++m_found;
        m_results.hostFound(address, mac);
    }
    void hostNamed(Ipv4 address, const std::string& name, const std::string& description) override
    {
        m_results.hostNamed(address, name, description);
    }
    int found() const { return m_found.load(); }

private:
    ResultsSink& m_results;
    std::atomic<int> m_found{0};
};

} // namespace

int SweepRange(ScanWindow& window, ResultsSink& results, const ScanServices& services,
               const AddressRange& range)
{
    CountingSink counted(results);
    const ProbeContext context{services.resolver, services.names, services.local, counted,
                               services.stopRequested};
    std::vector<std::thread> probes;
    probes.reserve(MaxTargets);
    for (const Ipv4 address : sweepAddresses(range.start, range.end)) {
        if (services.stopRequested.load()) {
            break;
        }
        try {
            probes.emplace_back(ProbeHost, address, std::cref(context));
        } catch (const std::system_error&) {
            // No thread for this address: it is skipped, the others are still waited for.
        }
    }
    for (std::thread& probe : probes) {
        probe.join();
    }
    window.sweepEnded(services.stopRequested.load());
    const int found = counted.found();
    window.showFinishMessage(finishMessage(found));
    return found;
}

void RunScan(ScanWindow& window, ResultsSink& results, const RunServices& services,
             const std::function<SweepPlan()>& plan)
{
    window.lockControls();
    results.clear();
    window.setRunState(RunState::Running);
    const SweepPlan sweep = plan();
    int rows = 0;
    if (sweep.resolver) {
        rows = SweepRange(
            window, results,
            ScanServices{*sweep.resolver, services.names, services.local, services.stopRequested},
            sweep.range);
    } else {
        window.showFinishMessage(finishMessage(0));
    }
    window.unlockControls();
    if (rows == 0) {
        return;
    }
    window.sortByAddress();
    window.enableReport();
    window.setDescriptionWidth(rows < 10 ? 180 : 163);
}

void RunScan(ScanWindow& window, ResultsSink& results, const ScanServices& services,
             const AddressRange& range)
{
    // The caller keeps the resolver for the whole run; the plan only lends it.
    const std::shared_ptr<arp::ArpResolver> lent(std::shared_ptr<void>(), &services.resolver);
    RunScan(window, results, RunServices{services.names, services.local, services.stopRequested},
            [&] {
                return SweepPlan{range, lent};
            });
}

} // namespace trellion::scan
