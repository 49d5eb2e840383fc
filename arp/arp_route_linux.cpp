/*
 * Asks the kernel over netlink how one IPv4 address is reached, and from that works out whether
 * ARP can serve it and with which interface, MAC and source address. findArpRoute opens one socket
 * and hands it down: routeTo fetches the routing decision, describeArpInterface vets and records
 * the interface, and sourceTowards fills in a source address when the route names none. Between
 * these functions addresses are in host byte order, and they are converted where they meet the
 * kernel. The result's kind is set only after the checks it stands for have passed.
 */
#include "arp/arp_route.h"
#include "arp/netlink_handles.h"

#include <algorithm>
#include <arpa/inet.h>
#include <linux/if_arp.h>
#include <linux/rtnetlink.h>
#include <netlink/route/addr.h>
#include <netlink/route/link.h>
#include <netlink/route/route.h>
#include <sys/socket.h>
#include <unistd.h>

namespace trellion::platform {
namespace {

using namespace netlink;

// The result is in host order: the bytes 192, 168, 1, 10 become 0xC0A8010A. A route need not name
// a source, so null is an ordinary input here, and the length test keeps the four-byte copy inside
// the address.
std::optional<uint32_t> ipv4Of(const nl_addr* address)
{
    if (address == nullptr || nl_addr_get_family(address) != AF_INET ||
        nl_addr_get_len(address) != 4) {
        return std::nullopt;
    }
    uint32_t raw = 0;
    std::copy_n(static_cast<const uint8_t*>(nl_addr_get_binary_addr(address)), 4,
                reinterpret_cast<uint8_t*>(&raw));
    return ntohl(raw);
}

struct RouteAnswer
{
    bool found = false;
    int type = RTN_UNSPEC;
    int ifindex = 0;
    bool viaGateway = false;
    std::optional<uint32_t> preferredSource;
};

// libnl calls this from within nl_recvmsgs_default, and context is the RouteAnswer that routeTo
// holds on its stack.
int takeRoute(nl_msg* message, void* context)
{
    auto& answer = *static_cast<RouteAnswer*>(context);
    rtnl_route* raw = nullptr;
    if (rtnl_route_parse(nlmsg_hdr(message), &raw) < 0 || raw == nullptr) {
        return NL_SKIP;
    }
    const ObjectPtr<rtnl_route> route(raw);
    answer.found = true;
    answer.type = rtnl_route_get_type(route.get());
    answer.preferredSource = ipv4Of(rtnl_route_get_pref_src(route.get()));
    // Only a single next hop gives an ifindex; otherwise it stays 0, which describeArpInterface
    // turns down.
    if (rtnl_route_get_nnexthops(route.get()) == 1) {
        rtnl_nexthop* hop = rtnl_route_nexthop_n(route.get(), 0);
        answer.ifindex = rtnl_route_nh_get_ifindex(hop);
        answer.viaGateway = rtnl_route_nh_get_gateway(hop) != nullptr;
    } else {
        answer.viaGateway = true; // several next hops: a gateway route, never on-link
    }
    return NL_OK;
}

RouteAnswer routeTo(nl_sock* socket, uint32_t target)
{
    RouteAnswer answer;
    const MessagePtr message(nlmsg_alloc_simple(RTM_GETROUTE, 0));
    rtmsg header{};
    header.rtm_family = AF_INET;
    // A full 32-bit prefix asks about this one host, not about a network.
    header.rtm_dst_len = 32;
    const uint32_t destination = htonl(target);
    // The rtmsg header has to be appended before the attribute, because the kernel expects it
    // directly after the netlink header.
    if (!message || nlmsg_append(message.get(), &header, sizeof header, NLMSG_ALIGNTO) < 0 ||
        nla_put(message.get(), RTA_DST, sizeof destination, &destination) < 0 ||
        nl_send_auto(socket, message.get()) < 0) {
        return answer;
    }
    nl_socket_modify_cb(socket, NL_CB_VALID, NL_CB_CUSTOM, takeRoute, &answer);
    // The kernel reports an unreachable target as an error, so this is also the normal way to
    // learn that no route exists.
    if (nl_recvmsgs_default(socket) < 0) {
        return RouteAnswer{};
    }
    return answer;
}

// Interfaces that speak ARP: Ethernet-like, up, ARP not switched off, 6-byte address.
bool describeArpInterface(nl_sock* socket, int ifindex, ArpRoute& route)
{
    rtnl_link* raw = nullptr;
    if (ifindex <= 0 || rtnl_link_get_kernel(socket, ifindex, nullptr, &raw) < 0) {
        return false;
    }
    const ObjectPtr<rtnl_link> link(raw);
    const unsigned flags = rtnl_link_get_flags(link.get());
    const nl_addr* hardware = rtnl_link_get_addr(link.get());
    if (rtnl_link_get_arptype(link.get()) != ARPHRD_ETHER || (flags & IFF_UP) == 0 ||
        (flags & IFF_NOARP) != 0 || hardware == nullptr || nl_addr_get_len(hardware) != 6) {
        return false;
    }
    // The route is written before the final MAC test, so a false return can leave it partly
    // filled. Callers must go by kind, not by the interface fields.
    std::copy_n(static_cast<const uint8_t*>(nl_addr_get_binary_addr(hardware)), 6,
                route.interfaceMac.begin());
    route.ifindex = ifindex;
    route.interfaceName = rtnl_link_get_name(link.get()) ? rtnl_link_get_name(link.get()) : "";
    return isUnicastMac(route.interfaceMac);
}

// Returns 0 when no interface carries the address. Interface indexes start at 1, so
// describeArpInterface refuses that value without a separate test in the caller.
int interfaceHolding(nl_sock* socket, uint32_t address)
{
    nl_cache* raw = nullptr;
    if (rtnl_addr_alloc_cache(socket, &raw) < 0) {
        return 0;
    }
    const CachePtr addresses(raw);
    for (nl_object* object = nl_cache_get_first(addresses.get()); object != nullptr;
         object = nl_cache_get_next(object)) {
        auto* entry = reinterpret_cast<rtnl_addr*>(object);
        if (rtnl_addr_get_family(entry) == AF_INET &&
            ipv4Of(rtnl_addr_get_local(entry)) == address) {
            return rtnl_addr_get_ifindex(entry);
        }
    }
    return 0;
}

// The source address the kernel would pick, for routes that do not name one.
std::optional<uint32_t> sourceTowards(uint32_t target)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return std::nullopt;
    }
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(9);
    peer.sin_addr.s_addr = htonl(target);
    sockaddr_in local{};
    socklen_t length = sizeof local;
    std::optional<uint32_t> source; // connecting a datagram socket sends nothing
    // Connecting makes the kernel look up the route and fix the local address, which getsockname
    // then reads back; asked before the connect, it would give 0.0.0.0.
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) == 0) {
        source = ntohl(local.sin_addr.s_addr);
    }
    ::close(fd);
    return source;
}

} // namespace

ArpRoute findArpRoute(uint32_t target)
{
    ArpRoute route;
    const SocketPtr socket = connectRouteSocket();
    if (!socket) {
        return route;
    }
    const RouteAnswer answer = routeTo(socket.get(), target);
    if (!answer.found) {
        return route;
    }
    if (answer.type == RTN_LOCAL) {
        if (describeArpInterface(socket.get(), interfaceHolding(socket.get(), target), route)) {
            route.kind = ArpRoute::Kind::OwnAddress;
            route.sourceIp = target;
        }
        return route;
    }
    // ARP does not cross a router, so a target behind a gateway ends here, as do broadcast and
    // unreachable routes. The interface is queried last, once the cheaper tests have passed.
    if (answer.type != RTN_UNICAST || answer.viaGateway ||
        !describeArpInterface(socket.get(), answer.ifindex, route)) {
        return route;
    }
    const std::optional<uint32_t> source =
        answer.preferredSource ? answer.preferredSource : sourceTowards(target);
    if (!source || *source == 0) {
        return route;
    }
    route.sourceIp = *source;
    route.kind = ArpRoute::Kind::OnLink;
    return route;
}

} // namespace trellion::platform
