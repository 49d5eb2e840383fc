#pragma once

#include "platform/adapters.h"
#include "scan/ipv4.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace trellion::scan {

// What the sweep knows about this machine: learnt by the window at start-up, before any worker
// exists, and handed to each run as a copy.
struct LocalNetworkInfo
{
    std::string hostName;
    std::vector<std::string> localAddresses;
    std::string gatewayAddress;
    std::string autoRangeStart;
    std::string autoRangeEnd;
    std::string autoRangeMask; // the network mask of the adapter that gives the range
};

// Starts the socket layer: true when an IPv4 datagram socket can be opened.
bool InitNetwork(const std::function<bool()>& openSocket);
bool InitNetwork();

// Upper-cases the first character when it is 'a' to 'z'.
void CapitalizeFirstLetter(std::string& text);

// The machine's default gateway when it lies in first..last or in first's /24: the gateway whose
// MAC the device store follows. Nothing when there is none.
std::optional<Ipv4> gatewayInRange(const LocalNetworkInfo& info, Ipv4 first, Ipv4 last);

// Fills info from the adapter table; false when the table cannot be read.
bool DiscoverLocalNetwork(LocalNetworkInfo& info, platform::AdapterSource& adapters,
                          platform::HostNameSource& hostNames);

} // namespace trellion::scan
