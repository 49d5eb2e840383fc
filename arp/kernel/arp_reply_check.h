#pragma once

#include "arp/shared/file_descriptor.h"

#include <chrono>
#include <cstdint>
#include <optional>

// Asks a host on a local subnet for a reply, with nothing but ordinary sockets: an empty
// datagram to its discard port (9), answered by a port-unreachable message when no service runs
// there, and, on request, a connection attempt to the same port, answered by a reset or an
// acceptance. The kernel sends both only once its neighbour entry holds a hardware address, and
// only to that address; a machine takes in only frames addressed to its own, so a reply shows
// that the holder of that MAC holds the address now. A host whose firewall drops both stays
// silent; so does one that has left.
namespace trellion::arp {

class HostReplyCheck final
{
public:
    // target in host order.
    explicit HostReplyCheck(uint32_t target);
    HostReplyCheck(const HostReplyCheck&) = delete;
    HostReplyCheck& operator=(const HostReplyCheck&) = delete;

    // Sends the datagram (again). On an address without a usable neighbour entry this is what
    // makes the kernel resolve it; on a stale one, what makes it check the entry again.
    void sendDatagram();
    // Starts the connection attempt (once).
    void startConnection();

    // Waits until the host has replied (true) or until the time has come (false). Errors of our
    // own side, such as the kernel giving up on the address, are no reply.
    bool waitForReply(std::chrono::steady_clock::time_point until);

private:
    bool datagramAnswered();
    bool connectionAnswered();

    enum class Connection
    {
        NotStarted,
        Pending,
        Over, // failed without a word from the host
    };

    const uint32_t m_target;
    FileDescriptor m_datagram;
    std::optional<FileDescriptor> m_stream; // opened with the connection attempt
    bool m_datagramReady = false;
    Connection m_connection = Connection::NotStarted;
    bool m_replied = false;
};

} // namespace trellion::arp
