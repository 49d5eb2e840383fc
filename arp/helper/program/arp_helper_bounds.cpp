/*
 * Decides what the helper agrees to send, from the request, the route and the interface networks
 * its caller passes in. Single requests are checked against state that earlier ones left behind,
 * while a range is judged once, without state.
 */
#include "arp/helper/program/arp_helper_bounds.h"

#include "arp/shared/sweep_schedule.h"

namespace trellion::arp {

bool HelperSweep::admit(uint32_t target, const ArpRoute& route)
{
    const uint32_t network = target >> 8;
    const std::size_t host = target & 0xffu;
    if (!m_network) {
        m_network = network;
    }
    if (network != *m_network || m_asked.test(host)) {
        return false;
    }
    if (route.kind == ArpRoute::Kind::OnLink) {
        if (m_ifindex == 0) {
            m_ifindex = route.ifindex;
        }
        if (route.ifindex != m_ifindex) {
            return false;
        }
    }
    // Marked only after every check, so a target refused for its interface doesn't count as asked.
    m_asked.set(host);
    return true;
}

HelperSweepVerdict judgeHelperSweep(const HelperSweepRequest& sweep, const ArpRoute& route,
                                    const std::vector<InterfaceNetwork>& networks)
{
    if (sweep.rate < WideSweepLeastRate || sweep.rate > WideSweepMostRate) {
        return HelperSweepVerdict::RateOutOfBounds;
    }
    if (sweep.last < sweep.first) {
        return HelperSweepVerdict::NotOnLink;
    }
    // Needs the order check above, or the unsigned difference would wrap. First 0 and last 65535
    // differ by 65535 and pass; last 65536 is too wide.
    if (sweep.last - sweep.first >= HelperSweepMostAddresses) {
        return HelperSweepVerdict::TooWide;
    }
    if (route.kind != ArpRoute::Kind::OnLink || route.interfaceName != sweep.interfaceName) {
        return HelperSweepVerdict::NotOnLink;
    }
    for (const InterfaceNetwork& network : networks) {
        if (network.interfaceName != sweep.interfaceName || network.prefixLength < 1 ||
            network.prefixLength > 32) {
            continue;
        }
        // Prefix 24 shifts by 8 and gives 0xffffff00; prefix 0 would shift by 32, which is
        // undefined, hence the check above.
        const uint32_t mask = ~uint32_t{0} << (32 - network.prefixLength);
        if (((sweep.first ^ network.address) & mask) == 0 &&
            ((sweep.last ^ network.address) & mask) == 0) {
            return HelperSweepVerdict::Done;
        }
    }
    return HelperSweepVerdict::NotOnLink;
}

} // namespace trellion::arp
