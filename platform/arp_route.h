#pragma once

#include "platform/arp_frame.h"

#include <cstdint>
#include <string>

namespace trellion::platform {

// Where an ARP question for an address has to go, as the routing table says.
struct ArpRoute
{
    enum class Kind
    {
        // Not on a subnet of an ARP-capable interface (behind a gateway, broadcast,
        // multicast, unreachable, or an interface without ARP): nobody to ask.
        NotLocal,
        // On the subnet of interface ifindex; questions leave from sourceIp.
        OnLink,
        // One of our own addresses on an ARP-capable interface: its MAC is the answer.
        OwnAddress,
    };
    Kind kind = Kind::NotLocal;
    int ifindex = 0;
    std::string interfaceName;
    uint32_t sourceIp = 0; // host order
    MacAddress interfaceMac{};
};

// Asks the kernel's routing table (rtnetlink, no privileges needed). target in host order.
ArpRoute findArpRoute(uint32_t target);

} // namespace trellion::platform
