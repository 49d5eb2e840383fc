#pragma once

#include "arp/arp_system.h"
#include "scan/ipv4.h"

#include <string>

namespace trellion::sweep {

// What to sweep and how, as a front asks for it.
struct SweepRequest
{
    // The range; both 0: the network of the first usable adapter (automaticRange).
    scan::Ipv4 first = 0;
    scan::Ipv4 last = 0;
    arp::PathChoice path = arp::PathChoice::Automatic;
    int rate = 0;           // ARP requests per second of a wide sweep; 0: the default
    bool names = true;      // false: no name is asked of anybody
    std::string helperPath; // the ARP helper program; empty: where the program finds it
};

} // namespace trellion::sweep
