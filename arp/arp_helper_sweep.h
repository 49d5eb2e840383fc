#pragma once

#include "arp/arp_route.h"

#include <bitset>
#include <cstdint>
#include <optional>

// What one helper process agrees to ask: one sweep, as Trellion makes it. Every address at
// most once (the raw path then sends it at most kRawRequestCount requests), all of them in the
// /24 of the first request, every one that needs the wire on the interface of the first that
// did. A helper thus sends at most 256 x kRawRequestCount frames in its whole life, whatever its
// caller writes to it.
namespace trellion::platform {

class HelperSweep final
{
public:
    // True when target may be answered on route (the routing table's route for it, looked up
    // by the caller); the address then counts as asked. False: refuse it, send nothing.
    bool admit(uint32_t target, const ArpRoute& route);

private:
    std::optional<uint32_t> m_network; // target >> 8 of the first request
    int m_ifindex = 0;                 // of the first request that needed the wire
    std::bitset<256> m_asked;
};

} // namespace trellion::platform
