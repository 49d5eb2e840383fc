#include "sweep/narrow_sweep.h"

#include <system_error>
#include <thread>

namespace trellion::sweep {

std::vector<scan::Ipv4> sweepAddresses(scan::Ipv4 start, scan::Ipv4 end)
{
    if ((end & 0xFF) == 0xFF) {
        end -= 1; // the x.y.z.255 broadcast address is never probed
    }
    std::vector<scan::Ipv4> addresses;
    // A range wider than one /24 only comes from the window's settings edited by hand; its
    // sweep stops at 256.
    for (std::uint64_t address = start; address <= end && addresses.size() < MaxTargets;
         ++address) {
        addresses.push_back(static_cast<scan::Ipv4>(address));
    }
    return addresses;
}

void ProbeHost(scan::Ipv4 address, const ProbeContext& context)
{
    if (context.stopRequested.load()) {
        return;
    }
    const arp::ArpAnswer answer = context.resolver.resolve(address, context.stopRequested);
    if (!answer.ok) {
        return;
    }
    SweptHost host;
    host.address = address;
    host.mac = answer.mac;
    host.role = roleOf(address, context.local);
    context.observer.hostFound(host);
    nameHost(host, context.names, context.local, context.stopRequested);
    context.observer.hostNamed(host);
}

void SweepRange(const ProbeContext& context, scan::Ipv4 start, scan::Ipv4 end)
{
    std::vector<std::thread> probes;
    probes.reserve(MaxTargets);
    for (const scan::Ipv4 address : sweepAddresses(start, end)) {
        if (context.stopRequested.load()) {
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
}

} // namespace trellion::sweep
