#pragma once

#include "arp/arp.h"
#include "platform/name_lookup.h"
#include "scan/local_network.h"
#include "scan/results_sink.h"

#include <atomic>
#include <string>

namespace trellion::scan {

inline constexpr char LocalSystemText[] = "This is Your Local System";
inline constexpr char RouterText[] = "This is Your Router/Modem";

// What every probe of one run shares.
struct ProbeContext
{
    arp::ArpResolver& resolver;
    platform::NameLookup& names;
    const LocalNetworkInfo& local;
    ResultsSink& results;
    const std::atomic<bool>& stopRequested;
};

// "00-1A-2B-3C-4D-5E" from the first length bytes.
std::string formatMac(const std::uint8_t* bytes, int length);

// Reverse lookup with the first letter upper-cased; false when stopping or nameless.
bool LookUpHostName(const std::string& address, std::string& name, const ProbeContext& context);

// One address: the ARP request; for a host that answers, its row, then its name and its
// description.
void ProbeHost(Ipv4 address, const ProbeContext& context);

} // namespace trellion::scan
