#pragma once

#include "arp/shared/arp_frame.h"

#include <cstdint>
#include <optional>
#include <vector>

// Frames on an ARP packet socket (openArpPacketSocket), shared by the raw path's resolver and
// the wide sweep.
namespace trellion::arp {

// Broadcasts frame on interface ifindex. A lost request is what the repeats are for: a failed
// send is not reported.
void sendArpBroadcast(int packetSocket, const std::vector<uint8_t>& frame, int ifindex);

struct ReceivedArpFrame
{
    ArpFrame frame;
    int ifindex = 0;
};

// Takes one frame off the socket: false when none is waiting. received holds it only when
// it is an ARP frame sent to our own MAC without a VLAN tag (a priority tag counts as none).
bool receiveArpFrame(int packetSocket, std::optional<ReceivedArpFrame>& received);

} // namespace trellion::arp
