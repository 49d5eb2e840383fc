/*
 * Connects the sweep's questions about the machine to the Linux ARP paths, the helper program and
 * the platform's adapter and name sources. SystemMachine holds no state of its own and hands each
 * call on, so what a sweep must keep lives in the objects it gets back, such as a resolver or a
 * wide helper. A wide helper is started first and then run, and the interface is chosen only at
 * the run, when the range is known.
 */
#include "arp/kernel/wide_sweep_kernel.h"
#include "arp/raw/arp_raw.h"
#include "arp/raw/wide_sweep_raw.h"
#include "arp/shared/arp_route.h"
#include "arp/shared/file_descriptor.h"
#include "sweep/sweep_machine.h"

namespace trellion::sweep {
namespace {

// Owns the started helper sweep for as long as the caller keeps this object.
class SystemWideHelper final : public WideHelper
{
public:
    explicit SystemWideHelper(std::unique_ptr<arp::HelperRangeSweep> sweep)
        : m_sweep(std::move(sweep))
    {}
    arp::HelperRangeOutcome run(scan::Ipv4 first, scan::Ipv4 last,
                                const arp::SweepPlanSettings& settings,
                                const std::atomic<bool>& stop,
                                const arp::WideSweep::Progress& progress) override
    {
        // The helper is told which interface to use; the route is worked out here from both ends
        // of the range.
        const std::string interfaceName = arp::wideSweepRoute(first, last).interfaceName;
        return m_sweep->run(first, last, settings, interfaceName, stop, progress);
    }

private:
    std::unique_ptr<arp::HelperRangeSweep> m_sweep;
};

class SystemMachine final : public SweepMachine
{
public:
    bool readLocalNetwork(scan::LocalNetworkInfo& local) override
    {
        // Discovery is tried only after InitNetwork succeeded; a failure of either gives false.
        return scan::InitNetwork() &&
               scan::DiscoverLocalNetwork(local, platform::systemAdapterSource(),
                                          platform::systemHostNameSource());
    }
    std::optional<std::vector<platform::AdapterRecord>> readAdapters() override
    {
        return platform::systemAdapterSource().readAdapters();
    }
    bool onLink(scan::Ipv4 address) override
    {
        // Every kind of route other than NotLocal counts as on link.
        return arp::findArpRoute(address).kind != arp::ArpRoute::Kind::NotLocal;
    }
    std::string helperProgram() override { return arp::findArpHelper(); }
    std::unique_ptr<arp::ArpResolver> rawResolver() override { return arp::makeRawArpResolver(); }
    arp::HelperStart helperResolver(const std::string& helperPath) override
    {
        // The kernel resolver is made beforehand and handed over as the fallback.
        return arp::startHelperArpResolver(helperPath, arp::makeKernelArpResolver());
    }
    std::unique_ptr<arp::ArpResolver> kernelResolver() override
    {
        return arp::makeKernelArpResolver();
    }
    bool rawOpens() override
    {
        // Opened only to see whether it can be; no request is sent through it here.
        const arp::FileDescriptor socket(arp::openArpPacketSocket());
        return socket.valid();
    }
    WideHelperStart startWideHelper(const std::string& helperPath) override
    {
        arp::HelperRangeStart started = arp::HelperRangeSweep::start(helperPath);
        if (!started.sweep) {
            // Passes on the reason, which has a meaning only while helper is null.
            return {nullptr, started.why};
        }
        return {std::make_unique<SystemWideHelper>(std::move(started.sweep)), {}};
    }
    std::optional<arp::WideSweepResult> wideSweep(arp::ArpPath path, scan::Ipv4 first,
                                                  scan::Ipv4 last,
                                                  const arp::SweepPlanSettings& settings,
                                                  const std::atomic<bool>& stop,
                                                  const arp::WideSweep::Progress& progress) override
    {
        if (path == arp::ArpPath::Raw) {
            return arp::runRawWideSweep(first, last, settings, stop, progress);
        }
        // Any path other than Raw takes the kernel sweep.
        return arp::runKernelWideSweep(first, last, settings, stop, progress);
    }
    platform::NameLookup& dns() override { return platform::systemNameLookup(); }
    names::NearbyNameSettings nearbyNames() override { return {}; }
    std::chrono::steady_clock::time_point now() override
    {
        return std::chrono::steady_clock::now();
    }
};

} // namespace

SweepMachine& systemSweepMachine()
{
    // Built on the first call, which C++ makes safe between threads, and shared by all callers;
    // they get a reference and must not delete it.
    static SystemMachine machine;
    return machine;
}

} // namespace trellion::sweep
