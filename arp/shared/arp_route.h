#pragma once

#include "arp/shared/arp_frame.h"
#include "arp/shared/arp_resolver.h"

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

namespace trellion::arp {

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

// The route a wide sweep of first to last leaves on: first's, or the next address's when first
// is one of our own. Kind NotLocal when neither lies on the network of an ARP interface.
ArpRoute wideSweepRoute(uint32_t first, uint32_t last);

// What every path does once the route is known: nothing when a stop is requested or nobody
// local can hold the address, our own MAC for our own address. Empty when the question has to
// go out on route's interface.
inline std::optional<ArpAnswer> answerFromRoute(const ArpRoute& route,
                                                const std::atomic<bool>& stopRequested)
{
    if (stopRequested.load()) {
        return ArpAnswer{};
    }
    if (route.kind == ArpRoute::Kind::OwnAddress) {
        return ArpAnswer{true, route.interfaceMac, 6};
    }
    if (route.kind != ArpRoute::Kind::OnLink) {
        return ArpAnswer{};
    }
    return std::nullopt;
}

// What every path does before asking: answerFromRoute with the routing table's route, which is
// left in route. A stop requested already costs no route look-up.
inline std::optional<ArpAnswer>
answerWithoutAsking(uint32_t target, const std::atomic<bool>& stopRequested, ArpRoute& route)
{
    if (stopRequested.load()) {
        return ArpAnswer{};
    }
    route = findArpRoute(target);
    return answerFromRoute(route, stopRequested);
}

} // namespace trellion::arp
