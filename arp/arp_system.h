#pragma once

#include "arp/arp.h"

#include <memory>
#include <string>

// The choice of the path a sweep's ARP requests take.
namespace trellion::arp {

// The best path open to this process: raw when it may open a packet socket itself (root or
// CAP_NET_RAW), else the helper program installed next to Trellion when it holds the right
// (trellion-arp-helper, see arp/helper/arp_helper_resolver.h), else the kernel path.
std::unique_ptr<ArpResolver> makeSystemArpResolver();

// The same with the helper at helperPath (empty: no helper).
std::unique_ptr<ArpResolver> makeSystemArpResolver(const std::string& helperPath);

// "raw", "helper", "kernel" or "other", as trellion-scan's JSON and the benchmarks print it.
const char* arpPathName(ArpPath path);

} // namespace trellion::arp
