/*
 * Sends and receives ARP frames on a packet socket that the caller owns. Receiving takes one frame
 * per call and reports two things apart: the return value says whether to go on reading, the
 * optional whether the frame was one to use. A caller can thus drain the socket past unwanted
 * frames.
 */
#include "arp/raw/arp_packet_io.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <span>
#include <sys/socket.h>

namespace trellion::arp {
namespace {

// The tag is looked for in the control data, not in the frame's bytes. The mask keeps the 12-bit
// VLAN number: 0xa000 is priority 5 on VLAN 0 and passes as untagged, 0x2005 is VLAN 5.
bool carriesVlanTag(msghdr& message)
{
    for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr;
         header = CMSG_NXTHDR(&message, header)) {
        if (header->cmsg_level == SOL_PACKET && header->cmsg_type == PACKET_AUXDATA) {
            tpacket_auxdata auxiliary{};
            std::memcpy(&auxiliary, CMSG_DATA(header), sizeof auxiliary);
            // A priority tag (VLAN 0) still means the untagged network.
            return (auxiliary.tp_status & TP_STATUS_VLAN_VALID) != 0 &&
                   (auxiliary.tp_vlan_tci & 0x0fff) != 0;
        }
    }
    return false;
}

} // namespace

void sendArpBroadcast(int packetSocket, const std::vector<uint8_t>& frame, int ifindex)
{
    sockaddr_ll to{};
    to.sll_family = AF_PACKET;
    to.sll_protocol = htons(ETH_P_ARP);
    to.sll_ifindex = ifindex;
    to.sll_halen = 6;
    std::copy(BroadcastMac.begin(), BroadcastMac.end(), to.sll_addr);
    [[maybe_unused]] const ssize_t sent =
        ::sendto(packetSocket, frame.data(), frame.size(), 0,
                 reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

bool receiveArpFrame(int packetSocket, std::optional<ReceivedArpFrame>& received)
{
    received.reset();
    uint8_t buffer[1600];
    alignas(cmsghdr) uint8_t control[CMSG_SPACE(sizeof(tpacket_auxdata))];
    sockaddr_ll from{};
    iovec vector{buffer, sizeof buffer};
    msghdr message{};
    message.msg_name = &from;
    message.msg_namelen = sizeof from;
    message.msg_iov = &vector;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    const ssize_t length = ::recvmsg(packetSocket, &message, 0);
    if (length < 0) {
        // An interrupted call lets the caller try again; other errors, an empty non-blocking
        // socket among them, end the reading.
        return errno == EINTR;
    }
    // PACKET_HOST leaves out broadcasts and the machine's own outgoing frames.
    if (from.sll_pkttype != PACKET_HOST || carriesVlanTag(message)) {
        return true;
    }
    if (const std::optional<ArpFrame> frame =
            decodeArpFrame(std::span<const uint8_t>(buffer, static_cast<std::size_t>(length)))) {
        received = ReceivedArpFrame{*frame, from.sll_ifindex};
    }
    return true;
}

} // namespace trellion::arp
