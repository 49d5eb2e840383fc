/*
 * Holds a helper to one sweep by checking each request against those admitted before it.
 */
#include "arp/arp_helper_sweep.h"

namespace trellion::platform {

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
    // Marked only after every check, so a target refused for its interface can be tried again.
    m_asked.set(host);
    return true;
}

} // namespace trellion::platform
