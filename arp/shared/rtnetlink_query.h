#pragma once

#include "arp/shared/file_descriptor.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// Questions to the kernel's routing tables over a plain NETLINK_ROUTE socket, without a
// netlink library: the privileged helper program loads no code that reads configuration
// files or the environment on start-up.
namespace trellion::arp {

// One message of the kernel's answer: its type and what follows the netlink header.
struct NetlinkMessage
{
    uint16_t type = 0;
    std::vector<uint8_t> body;
};

class RtnetlinkSocket final
{
public:
    // Opens and binds the socket; check valid() before use.
    RtnetlinkSocket();
    bool valid() const { return m_socket.valid(); }

    // Sends one request (type, and its fixed header with attributes as body) and returns the
    // answer: the single reply message, or every message of a dump. Nothing when the kernel
    // answers with an error (no route, no such interface) or the exchange fails.
    std::optional<std::vector<NetlinkMessage>> query(uint16_t type, bool dump,
                                                     std::span<const uint8_t> body);

private:
    FileDescriptor m_socket;
    uint32_t m_sequence = 0;
};

// The payload of the first attribute of that type after a fixed header of headerSize bytes
// (the message's rtmsg, ifinfomsg, ifaddrmsg ...); nothing when the body holds none.
std::optional<std::span<const uint8_t>> netlinkAttribute(std::span<const uint8_t> body,
                                                         std::size_t headerSize, uint16_t type);

// Appends an attribute (header, payload, padding) to a request body.
void appendNetlinkAttribute(std::vector<uint8_t>& body, uint16_t type,
                            std::span<const uint8_t> payload);

} // namespace trellion::arp
