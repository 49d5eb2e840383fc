/*
 * Works out over rtnetlink whether an IPv4 address can be asked for by ARP, and from which
 * interface, MAC and source address. findArpRoute first asks for the route to the target, then has
 * describeArpInterface check the interface and fill in its details, and for an on-link target
 * settles the source address last. The queries of one look-up share one RtnetlinkSocket. Addresses
 * are in host order here and are converted where they enter or leave a kernel structure.
 */
#include "arp/shared/arp_route.h"
#include "arp/shared/rtnetlink_query.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstring>
#include <linux/if_arp.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

namespace trellion::arp {
namespace {

template <typename Header> std::vector<uint8_t> requestBody(const Header& header)
{
    std::vector<uint8_t> body(sizeof header);
    std::memcpy(body.data(), &header, sizeof header);
    return body;
}

// Copies the header out instead of casting the pointer, as the body is plain bytes with no
// promised alignment. Empty when the body is too short to hold it.
template <typename Header> std::optional<Header> fixedHeader(const NetlinkMessage& message)
{
    Header header{};
    if (message.body.size() < sizeof header) {
        return std::nullopt;
    }
    std::memcpy(&header, message.body.data(), sizeof header);
    return header;
}

// Returns the four bytes as the kernel stored them. That suits an interface index, which is in the
// machine's own order; addresses arrive in network order and go through ipv4Attribute.
std::optional<uint32_t> u32Attribute(const NetlinkMessage& message, std::size_t headerSize,
                                     uint16_t type)
{
    const auto payload = netlinkAttribute(message.body, headerSize, type);
    if (!payload || payload->size() != 4) {
        return std::nullopt;
    }
    uint32_t value = 0;
    std::memcpy(&value, payload->data(), 4);
    return value;
}

// An IPv4 address attribute, in host order.
std::optional<uint32_t> ipv4Attribute(const NetlinkMessage& message, std::size_t headerSize,
                                      uint16_t type)
{
    const std::optional<uint32_t> raw = u32Attribute(message, headerSize, type);
    return raw ? std::optional<uint32_t>(ntohl(*raw)) : std::nullopt;
}

// The parts of the kernel's route that findArpRoute decides on; found stays false when there was
// no usable reply.
struct RouteAnswer
{
    bool found = false;
    int type = RTN_UNSPEC;
    int ifindex = 0;
    bool viaGateway = false;
    std::optional<uint32_t> preferredSource;
};

RouteAnswer routeTo(RtnetlinkSocket& socket, uint32_t target)
{
    rtmsg header{};
    header.rtm_family = AF_INET;
    // All 32 bits count: the question is about this one address, not a network.
    header.rtm_dst_len = 32;
    std::vector<uint8_t> body = requestBody(header);
    const uint32_t destination = htonl(target);
    appendNetlinkAttribute(body, RTA_DST,
                           std::span(reinterpret_cast<const uint8_t*>(&destination), 4));
    const auto answer = socket.query(RTM_GETROUTE, false, body);
    if (!answer || answer->size() != 1 || answer->front().type != RTM_NEWROUTE) {
        return {};
    }
    const NetlinkMessage& message = answer->front();
    const std::optional<rtmsg> route = fixedHeader<rtmsg>(message);
    if (!route || route->rtm_family != AF_INET) {
        return {};
    }
    RouteAnswer result;
    result.found = true;
    result.type = route->rtm_type;
    result.preferredSource = ipv4Attribute(message, sizeof(rtmsg), RTA_PREFSRC);
    const std::optional<uint32_t> outputInterface = u32Attribute(message, sizeof(rtmsg), RTA_OIF);
    // One next hop, named by its output interface, and no gateway on it: on-link. Several
    // next hops, or none, never are.
    const bool oneHop = outputInterface.has_value() &&
                        !netlinkAttribute(message.body, sizeof(rtmsg), RTA_MULTIPATH);
    if (oneHop) {
        result.ifindex = static_cast<int>(*outputInterface);
        // RTA_VIA names a gateway of another address family, such as an IPv6 next hop for an IPv4
        // route, so it rules out on-link just as RTA_GATEWAY does.
        result.viaGateway = netlinkAttribute(message.body, sizeof(rtmsg), RTA_GATEWAY) ||
                            netlinkAttribute(message.body, sizeof(rtmsg), RTA_VIA);
    } else {
        // No single interface can be named, so the route is marked as if behind a gateway, which
        // makes findArpRoute refuse it.
        result.viaGateway = true;
    }
    return result;
}

// Interfaces that speak ARP: Ethernet-like, up, ARP not switched off, 6-byte address.
bool describeArpInterface(RtnetlinkSocket& socket, int ifindex, ArpRoute& route)
{
    // interfaceHolding returns 0 when it finds no interface, and that ends here without a query.
    if (ifindex <= 0) {
        return false;
    }
    ifinfomsg request{};
    request.ifi_family = AF_UNSPEC;
    request.ifi_index = ifindex;
    const auto answer = socket.query(RTM_GETLINK, false, requestBody(request));
    if (!answer || answer->size() != 1 || answer->front().type != RTM_NEWLINK) {
        return false;
    }
    const NetlinkMessage& message = answer->front();
    const std::optional<ifinfomsg> link = fixedHeader<ifinfomsg>(message);
    const auto hardware = netlinkAttribute(message.body, sizeof(ifinfomsg), IFLA_ADDRESS);
    if (!link || link->ifi_index != ifindex || link->ifi_type != ARPHRD_ETHER ||
        (link->ifi_flags & IFF_UP) == 0 || (link->ifi_flags & IFF_NOARP) != 0 || !hardware ||
        hardware->size() != 6) {
        return false;
    }
    std::copy_n(hardware->begin(), 6, route.interfaceMac.begin());
    route.ifindex = ifindex;
    route.interfaceName.clear();
    if (const auto name = netlinkAttribute(message.body, sizeof(ifinfomsg), IFLA_IFNAME)) {
        // The name comes with a terminating zero byte, which must not become part of the string.
        const auto end = std::find(name->begin(), name->end(), uint8_t{0});
        route.interfaceName.assign(name->begin(), end);
    }
    // By now route is already filled in, even if the MAC is refused, so callers must go by kind,
    // which is not touched here.
    return isUnicastMac(route.interfaceMac);
}

// Finds the interface that carries one of our own addresses by going through the full list of IPv4
// addresses; 0 when none does or the query fails.
int interfaceHolding(RtnetlinkSocket& socket, uint32_t address)
{
    ifaddrmsg request{};
    request.ifa_family = AF_INET;
    const auto answer = socket.query(RTM_GETADDR, true, requestBody(request));
    if (!answer) {
        return 0;
    }
    for (const NetlinkMessage& message : *answer) {
        const std::optional<ifaddrmsg> entry = fixedHeader<ifaddrmsg>(message);
        if (message.type != RTM_NEWADDR || !entry || entry->ifa_family != AF_INET) {
            continue;
        }
        // On a point-to-point link IFA_ADDRESS is the peer's address and IFA_LOCAL ours, so
        // IFA_LOCAL is preferred and the other is only a fallback.
        std::optional<uint32_t> local = ipv4Attribute(message, sizeof(ifaddrmsg), IFA_LOCAL);
        if (!local) {
            local = ipv4Attribute(message, sizeof(ifaddrmsg), IFA_ADDRESS);
        }
        if (local == address) {
            return static_cast<int>(entry->ifa_index);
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
    // Connecting makes the kernel choose a route and bind a source address, which getsockname then
    // reads back.
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) == 0) {
        source = ntohl(local.sin_addr.s_addr);
    }
    ::close(fd);
    return source;
}

} // namespace

// Kind is set only once its checks have passed, so each early return leaves it at NotLocal,
// whatever other fields are filled by then.
ArpRoute findArpRoute(uint32_t target)
{
    ArpRoute route;
    RtnetlinkSocket socket;
    if (!socket.valid()) {
        return route;
    }
    const RouteAnswer answer = routeTo(socket, target);
    if (!answer.found) {
        return route;
    }
    // The route to one of our own addresses normally points at loopback, so the interface is
    // looked up by address instead.
    if (answer.type == RTN_LOCAL) {
        if (describeArpInterface(socket, interfaceHolding(socket, target), route)) {
            route.kind = ArpRoute::Kind::OwnAddress;
            route.sourceIp = target;
        }
        return route;
    }
    if (answer.type != RTN_UNICAST || answer.viaGateway ||
        !describeArpInterface(socket, answer.ifindex, route)) {
        return route;
    }
    const std::optional<uint32_t> source =
        answer.preferredSource ? answer.preferredSource : sourceTowards(target);
    // Zero is the unspecified address and cannot serve as the sender of a question.
    if (!source || *source == 0) {
        return route;
    }
    route.sourceIp = *source;
    route.kind = ArpRoute::Kind::OnLink;
    return route;
}

ArpRoute wideSweepRoute(uint32_t first, uint32_t last)
{
    ArpRoute route = findArpRoute(first);
    // With last > first, first + 1 stays inside the range and cannot overflow. A range of just our
    // own address therefore ends as NotLocal.
    if (route.kind == ArpRoute::Kind::OwnAddress && last > first) {
        route = findArpRoute(first + 1);
    }
    if (route.kind != ArpRoute::Kind::OnLink) {
        route.kind = ArpRoute::Kind::NotLocal;
    }
    return route;
}

} // namespace trellion::arp
