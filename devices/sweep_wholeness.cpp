#include "devices/sweep_wholeness.h"

#include <algorithm>

namespace trellion::devices {
namespace {

// The adapter's network overlaps first..last. A disconnected adapter shows no address.
bool onRange(const platform::AdapterRecord& adapter, scan::Ipv4 first, scan::Ipv4 last)
{
    const std::optional<scan::Ipv4> address = scan::parseIpv4(adapter.address);
    const std::optional<scan::Ipv4> mask = scan::parseIpv4(adapter.mask);
    if (adapter.isLoopback || !address || !mask || *address == 0) {
        return false;
    }
    const scan::Ipv4 low = *address & *mask;
    const scan::Ipv4 high = low | ~*mask;
    return low <= last && high >= first;
}

bool adapterOnRange(const std::optional<std::vector<platform::AdapterRecord>>& adapters,
                    scan::Ipv4 first, scan::Ipv4 last)
{
    // A table that could not be read says nothing against the sweep.
    return !adapters || std::any_of(adapters->begin(), adapters->end(),
                                    [&](const platform::AdapterRecord& each) {
                                        return onRange(each, first, last);
                                    });
}

} // namespace

bool isWholeSweep(const SweepConditions& conditions, const SweepRecord& sweep)
{
    if (conditions.stopped || conditions.pathFailed) {
        return false;
    }
    if (!adapterOnRange(conditions.adaptersAtStart, sweep.first, sweep.last) ||
        !adapterOnRange(conditions.adaptersAtEnd, sweep.first, sweep.last)) {
        return false;
    }
    if (!conditions.adaptersAtEnd) {
        return true;
    }
    // This machine answers for its own addresses without asking the network: one of them
    // silent means the sweep could not reach even the adapter.
    for (const platform::AdapterRecord& adapter : *conditions.adaptersAtEnd) {
        const std::optional<scan::Ipv4> own = scan::parseIpv4(adapter.address);
        if (adapter.isLoopback || !own || *own == 0 || *own < sweep.first || *own > sweep.last) {
            continue;
        }
        if (std::none_of(sweep.hosts.begin(), sweep.hosts.end(),
                         [&](const sweep::SweptHost& host) { return host.address == *own; })) {
            return false;
        }
    }
    return true;
}

} // namespace trellion::devices
