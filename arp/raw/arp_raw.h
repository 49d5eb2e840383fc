#pragma once

#include "arp/shared/arp_resolver.h"
#include "arp/shared/arp_route.h"

#include <memory>

// The raw path in two steps, for the helper program: open the packet socket while the
// capability is held, drop every capability, then start resolving on the open socket.
namespace trellion::arp {

// An AF_PACKET socket for ARP, set up for the raw path; -1 without CAP_NET_RAW.
int openArpPacketSocket();

class RawArpResolver : public ArpResolver
{
public:
    // resolve() with the route already looked up (findArpRoute): the helper program checks
    // every question's route against its sweep before anything may go out, and the question
    // then leaves on exactly that route.
    virtual ArpAnswer resolveOnRoute(uint32_t target, const ArpRoute& route,
                                     const std::atomic<bool>& stopRequested) = 0;
};

// Takes ownership of packetSocket (from openArpPacketSocket); nothing when it is -1.
std::unique_ptr<RawArpResolver> makeRawArpResolver(int packetSocket);

} // namespace trellion::arp
