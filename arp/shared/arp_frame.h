#pragma once

#include "scan/mac_address.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// Ethernet frames carrying IPv4 ARP (RFC 826), built and read as plain bytes so that the
// rules can be checked on stored frames without a network.
namespace trellion::arp {

using MacAddress = scan::MacAddress;

inline constexpr MacAddress BroadcastMac{0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
inline constexpr uint16_t EtherTypeArp = 0x0806;
inline constexpr uint16_t EtherTypeIpv4 = 0x0800;
inline constexpr uint16_t ArpHardwareEthernet = 1;
inline constexpr uint16_t ArpOpRequest = 1;
inline constexpr uint16_t ArpOpReply = 2;
// Ethernet header (14) + ARP body for Ethernet/IPv4 (28). The wire pads to 60.
inline constexpr std::size_t ArpFrameSize = 42;

// Every field of an Ethernet frame with an ARP body, as read; addresses in host order.
struct ArpFrame
{
    MacAddress destination{};
    MacAddress source{};
    uint16_t etherType = EtherTypeArp;
    uint16_t hardwareType = ArpHardwareEthernet;
    uint16_t protocolType = EtherTypeIpv4;
    uint8_t hardwareLength = 6;
    uint8_t protocolLength = 4;
    uint16_t operation = ArpOpRequest;
    MacAddress senderMac{};
    uint32_t senderIp = 0;
    MacAddress targetMac{};
    uint32_t targetIp = 0;

    bool operator==(const ArpFrame&) const = default;
};

// Serialises all fields as given (so that odd frames can be made on purpose): 42 bytes.
std::vector<uint8_t> encodeArpFrame(const ArpFrame& frame);

// Reads the Ethernet header and a 28-byte ARP body. Nothing when the frame is too short or
// its EtherType is not ARP (a VLAN tag counts as not ARP); bytes after the body (padding up to
// 60 bytes) are ignored. The ARP fields are returned as found, even when they are odd.
std::optional<ArpFrame> decodeArpFrame(std::span<const uint8_t> bytes);

// A broadcast "who has target, tell sender" request.
ArpFrame makeArpRequest(const MacAddress& ourMac, uint32_t ourIp, uint32_t targetIp);

// The answer to a request, from the owner of the requested address.
ArpFrame makeArpReply(const ArpFrame& request, const MacAddress& ownerMac);

// What a request we sent asked, to tell its answer from everything else on the wire.
struct ArpQuestion
{
    MacAddress ourMac{};
    uint32_t ourIp = 0;
    uint32_t targetIp = 0;
};

// True for a well-formed Ethernet/IPv4 ARP reply from the asked address to us: hardware type
// 1, protocol 0x0800, lengths 6 and 4, operation 2, sender = the asked address with a unicast
// hardware address, target = our address and MAC, Ethernet destination = our MAC. Requests,
// gratuitous and broadcast replies, and replies meant for someone else fail.
bool answersQuestion(const ArpFrame& frame, const ArpQuestion& question);

bool isUnicastMac(const MacAddress& mac);

} // namespace trellion::arp
