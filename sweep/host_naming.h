#pragma once

#include "names/name_chain.h"
#include "platform/name_lookup.h"
#include "scan/local_network.h"
#include "sweep/swept_host.h"

#include <atomic>
#include <string>

// A found host's role and names, the same for the narrow and the wide sweep.
namespace trellion::sweep {

// Where a sweep's hosts get their names: the lookup whose answer the list shows, and the chain
// that kept every source's name (none: reverse DNS alone, or no names at all).
struct NameSources
{
    platform::NameLookup& lookup;
    const names::NameChain* chain = nullptr;
};

// Local for one of this machine's own addresses, else Gateway for the default gateway.
Role roleOf(scan::Ipv4 address, const scan::LocalNetworkInfo& local);

// Reverse lookup with the first letter upper-cased; false when stopping or nameless.
bool LookUpHostName(const std::string& address, std::string& name, platform::NameLookup& names,
                    const std::atomic<bool>& stopRequested);

// The host's names: this machine's own for the Local host when it knows it (asked of nobody),
// else what the sources give; nothing is asked once a stop came.
void nameHost(SweptHost& host, const NameSources& names, const scan::LocalNetworkInfo& local,
              const std::atomic<bool>& stopRequested);

} // namespace trellion::sweep
