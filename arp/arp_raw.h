#pragma once

#include "arp/arp.h"

#include <memory>

// The raw path in two steps, for the helper program: open the packet socket while the
// capability is held, drop every capability, then start resolving on the open socket.
namespace trellion::platform {

// An AF_PACKET socket for ARP, set up for the raw path; -1 without CAP_NET_RAW.
int openArpPacketSocket();

// Takes ownership of packetSocket (from openArpPacketSocket); nothing when it is -1.
std::unique_ptr<ArpResolver> makeRawArpResolver(int packetSocket);

} // namespace trellion::platform
