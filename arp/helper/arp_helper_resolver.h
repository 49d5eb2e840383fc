#pragma once

#include "arp/helper/arp_helper_child.h"
#include "arp/shared/arp_resolver.h"

#include <chrono>
#include <memory>
#include <string>

// The helper path for one address at a time: ARP requests sent by trellion-arp-helper, a small
// program of ours that holds CAP_NET_RAW (granted once with setcap) so that Trellion itself needs
// no privileges. Trellion starts it as a child (arp_helper_child.h), asks it over the protocol
// (arp_helper_protocol.h) and hands every question it cannot get answered there to a fallback
// resolver.
namespace trellion::arp {

struct ArpHelperTimings
{
    // Until the helper's hello; a helper that says nothing by then is not used.
    std::chrono::milliseconds hello{2000};
    // Until the reply to one request; a helper that misses it is ended and not used again.
    std::chrono::milliseconds reply{ProbeWait + std::chrono::milliseconds(1000)};
};

// Starts the helper at helperPath. Nothing when it serves no sweep (HelperChild::start says
// when). After that, any misbehaviour (exit, garbage, a reply for an address never asked, an
// oversize frame, a missed reply) ends the helper, and every pending and later question goes to
// fallback: a broken helper costs time, not hosts. One helper takes HelperRequestLimit
// questions of one sweep and lives a few seconds past the last one; questions it refuses, and
// those after its end, go to fallback too.
std::unique_ptr<ArpResolver> makeHelperArpResolver(const std::string& helperPath,
                                                   std::unique_ptr<ArpResolver> fallback,
                                                   ArpHelperTimings timings = {});

struct HelperStart
{
    std::unique_ptr<ArpResolver> resolver;              // null when the helper serves no sweep
    HelperUnavailable why = HelperUnavailable::Missing; // then why
};

// makeHelperArpResolver, saying why when the helper is not used.
HelperStart startHelperArpResolver(const std::string& helperPath,
                                   std::unique_ptr<ArpResolver> fallback,
                                   ArpHelperTimings timings = {});

} // namespace trellion::arp
