/*
 * Builds the adapter table by joining the kernel's links, addresses and routes on the interface
 * index. readAdapters first fetches all three over one rtnetlink socket and then works on those
 * copies, adding descriptions from udev and sysfs. The copies are taken one after another, so a
 * change in between may show in one and not in the next. A failed fetch gives no table at all,
 * while missing udev or driver data only makes a description poorer.
 */
#include "platform/adapters.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstring>
#include <filesystem>
#include <libudev.h>
#include <linux/if_arp.h>
#include <linux/rtnetlink.h>
#include <memory>
#include <netlink/netlink.h>
#include <netlink/route/addr.h>
#include <netlink/route/link.h>
#include <netlink/route/route.h>

namespace trellion::platform {
namespace {

// These deleters tie libnl's handles to their scope, so that every early return in readAdapters
// releases what it had already obtained.
struct SocketDeleter
{
    void operator()(nl_sock* s) const { nl_socket_free(s); }
};
struct CacheDeleter
{
    void operator()(nl_cache* c) const { nl_cache_free(c); }
};
using SocketPtr = std::unique_ptr<nl_sock, SocketDeleter>;
using CachePtr = std::unique_ptr<nl_cache, CacheDeleter>;

std::string dotted(const nl_addr* address)
{
    if (address == nullptr || nl_addr_get_family(address) != AF_INET ||
        nl_addr_get_len(address) != 4) {
        return "0.0.0.0";
    }
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, nl_addr_get_binary_addr(address), text, sizeof text);
    return text;
}

std::string maskText(unsigned prefixLength)
{
    // A prefix of 24 shifts all ones left by 8, giving 0xFFFFFF00 or 255.255.255.0. Zero is
    // handled apart because shifting a 32-bit value by 32 is undefined, and the cap at 32 keeps
    // the subtraction from wrapping.
    const uint32_t mask =
        prefixLength == 0 ? 0u : ~uint32_t{0} << (32 - std::min(prefixLength, 32u));
    // inet_ntop reads its input in network byte order.
    const in_addr raw{htonl(mask)};
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &raw, text, sizeof text);
    return text;
}

std::string driverOf(const std::string& name)
{
    std::error_code error;
    // The link's last component is the driver's name. An interface with no such link, as many
    // virtual ones, sets error instead of throwing and gives an empty text.
    const auto link =
        std::filesystem::read_symlink("/sys/class/net/" + name + "/device/driver", error);
    return error ? std::string() : link.filename().string();
}

std::string hardwareDatabaseText(udev* context, const std::string& name)
{
    if (context == nullptr) {
        return {};
    }
    udev_device* device = udev_device_new_from_subsystem_sysname(context, "net", name.c_str());
    if (device == nullptr) {
        return {};
    }
    // The property strings belong to the device, so they are copied into text before the device is
    // released.
    std::string text;
    if (const char* vendor = udev_device_get_property_value(device, "ID_VENDOR_FROM_DATABASE")) {
        text = vendor;
    }
    if (const char* model = udev_device_get_property_value(device, "ID_MODEL_FROM_DATABASE")) {
        text += text.empty() ? model : std::string(" ") + model;
    }
    udev_device_unref(device);
    return text;
}

// Primary IPv4 address of an interface: the first non-secondary one the kernel lists.
const rtnl_addr* primaryAddress(nl_cache* addresses, int ifindex)
{
    for (nl_object* object = nl_cache_get_first(addresses); object != nullptr;
         object = nl_cache_get_next(object)) {
        // libnl's cache hands out generic objects, and an address cache holds rtnl_addr ones. The
        // pointer returned is borrowed and lives no longer than the cache.
        auto* address = reinterpret_cast<rtnl_addr*>(object);
        if (rtnl_addr_get_ifindex(address) == ifindex && rtnl_addr_get_family(address) == AF_INET &&
            (rtnl_addr_get_flags(address) & IFA_F_SECONDARY) == 0) {
            return address;
        }
    }
    return nullptr;
}

// The default route through an interface with the lowest metric.
std::string defaultGateway(nl_cache* routes, int ifindex)
{
    std::string best = "0.0.0.0";
    uint32_t bestMetric = UINT32_MAX;
    bool found = false;
    for (nl_object* object = nl_cache_get_first(routes); object != nullptr;
         object = nl_cache_get_next(object)) {
        auto* route = reinterpret_cast<rtnl_route*>(object);
        const nl_addr* destination = rtnl_route_get_dst(route);
        // A default route has either no destination or one with prefix length 0. Other tables are
        // skipped, so a default route used only by policy routing does not count.
        if (rtnl_route_get_family(route) != AF_INET ||
            rtnl_route_get_table(route) != RT_TABLE_MAIN ||
            (destination != nullptr && nl_addr_get_prefixlen(destination) != 0)) {
            continue;
        }
        // A multipath route has several next hops, perhaps on different interfaces, so each is
        // matched by itself. A hop without a gateway, as on a point-to-point link, leaves the
        // result as it was.
        for (int i = 0; i < rtnl_route_get_nnexthops(route); ++i) {
            rtnl_nexthop* hop = rtnl_route_nexthop_n(route, i);
            const nl_addr* gateway = rtnl_route_nh_get_gateway(hop);
            if (rtnl_route_nh_get_ifindex(hop) != ifindex || gateway == nullptr) {
                continue;
            }
            const uint32_t metric = rtnl_route_get_priority(route);
            // found lets in a first route whose metric is UINT32_MAX itself. Of metrics 600 and
            // 100 the gateway with 100 wins; on a tie the first listed stays.
            if (!found || metric < bestMetric) {
                best = dotted(gateway);
                bestMetric = metric;
                found = true;
            }
        }
    }
    return best;
}

// Holds no state: each call opens its own socket and reads the tables afresh.
class NetlinkAdapterSource final : public AdapterSource
{
public:
    std::optional<std::vector<AdapterRecord>> readAdapters() override
    {
        SocketPtr socket(nl_socket_alloc());
        if (!socket || nl_connect(socket.get(), NETLINK_ROUTE) < 0) {
            return std::nullopt;
        }
        nl_cache* rawLinks = nullptr;
        nl_cache* rawAddresses = nullptr;
        nl_cache* rawRoutes = nullptr;
        if (rtnl_link_alloc_cache(socket.get(), AF_UNSPEC, &rawLinks) < 0) {
            return std::nullopt;
        }
        // Each raw pointer gets its owner only after its fetch has succeeded, and before the next
        // fetch can return early.
        CachePtr links(rawLinks);
        if (rtnl_addr_alloc_cache(socket.get(), &rawAddresses) < 0) {
            return std::nullopt;
        }
        CachePtr addresses(rawAddresses);
        if (rtnl_route_alloc_cache(socket.get(), AF_INET, 0, &rawRoutes) < 0) {
            return std::nullopt;
        }
        CachePtr routes(rawRoutes);

        // One udev context serves all links. It may be null, which hardwareDatabaseText answers
        // with an empty text.
        udev* context = udev_new();
        std::vector<AdapterRecord> adapters;
        for (nl_object* object = nl_cache_get_first(links.get()); object != nullptr;
             object = nl_cache_get_next(object)) {
            auto* link = reinterpret_cast<rtnl_link*>(object);
            AdapterRecord record;
            record.index = rtnl_link_get_ifindex(link);
            // Building a std::string from a null pointer is undefined, hence the test.
            record.name = rtnl_link_get_name(link) ? rtnl_link_get_name(link) : "";
            record.isLoopback = (rtnl_link_get_flags(link) & IFF_LOOPBACK) != 0 ||
                                rtnl_link_get_arptype(link) == ARPHRD_LOOPBACK;
            record.description = describeInterface(
                record.name, hardwareDatabaseText(context, record.name), driverOf(record.name));
            // A disconnected adapter (down, no carrier) shows neither address nor gateway, as
            // an adapter table does: it may keep its static address and default route, yet
            // cannot reach the network they name.
            const unsigned flags = rtnl_link_get_flags(link);
            // IFF_UP is the administrator's setting and IFF_RUNNING the operational state: with
            // the cable pulled, the first can stay set while the second clears.
            const bool connected = (flags & IFF_UP) != 0 && (flags & IFF_RUNNING) != 0;
            const rtnl_addr* address =
                connected ? primaryAddress(addresses.get(), record.index) : nullptr;
            if (address != nullptr) {
                // The local address is the interface's own; on a point-to-point link the peer's is
                // a separate attribute. The casts are there because these libnl getters take
                // non-const pointers.
                record.address = dotted(rtnl_addr_get_local(const_cast<rtnl_addr*>(address)));
                record.mask = maskText(rtnl_addr_get_prefixlen(const_cast<rtnl_addr*>(address)));
            }
            if (connected) {
                record.gateway = defaultGateway(routes.get(), record.index);
            }
            adapters.push_back(std::move(record));
        }
        if (context != nullptr) {
            udev_unref(context);
        }
        // AdapterSource promises index order, which the order of the link cache is not relied on
        // to give.
        std::stable_sort(
            adapters.begin(), adapters.end(),
            [](const AdapterRecord& a, const AdapterRecord& b) { return a.index < b.index; });
        return adapters;
    }
};

} // namespace

AdapterSource& systemAdapterSource()
{
    // Created on the first call and shared by all callers, who get a reference and do not own it.
    static NetlinkAdapterSource source;
    return source;
}

} // namespace trellion::platform
