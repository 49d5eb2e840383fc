#pragma once

#include "arp/helper/arp_helper_protocol.h"
#include "arp/shared/arp_route.h"

#include <bitset>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// What one helper process agrees to ask: one sweep, as Trellion makes it. Every address at
// most once (the raw path then sends it at most ProbeRequestCount requests), all of them in the
// /24 of the first request, every one that needs the wire on the interface of the first that
// did. A helper thus sends at most 256 x ProbeRequestCount frames in its whole life, whatever
// its caller writes to it.
namespace trellion::arp {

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

// The most addresses one helper asks in a sweep of a range: a /16.
inline constexpr uint32_t HelperSweepMostAddresses = 65536;

// One IPv4 network an interface is on (its address and prefix).
struct InterfaceNetwork
{
    std::string interfaceName;
    uint32_t address = 0; // host order
    int prefixLength = 0;
};

// Whether a helper runs the sweep of a whole range it was asked for. It does when the range
// holds at most HelperSweepMostAddresses, lies inside one network of the named interface
// (networks: every interface's, as the system lists them) whose route leaves on it (route: the
// routing table's route of the range, wideSweepRoute), and the rate keeps the bounds of every
// sweep. The helper then asks each address at most WideSweepAsks (2) times at that rate, so
// it sends at most 2 x 65,536 frames, at most WideSweepMostRate a second, in its life.
HelperSweepVerdict judgeHelperSweep(const HelperSweepRequest& sweep, const ArpRoute& route,
                                    const std::vector<InterfaceNetwork>& networks);

} // namespace trellion::arp
