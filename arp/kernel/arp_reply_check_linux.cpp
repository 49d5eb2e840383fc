#include "arp/kernel/arp_reply_check.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

namespace trellion::arp {
namespace {

using Clock = std::chrono::steady_clock;

// The discard service: rarely offered, so the usual answer is the refusal we are after.
constexpr uint16_t DiscardPort = 9;

sockaddr_in discardAddressOf(uint32_t target)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(DiscardPort);
    address.sin_addr.s_addr = htonl(target);
    return address;
}

} // namespace

HostReplyCheck::HostReplyCheck(uint32_t target)
    : m_target(target), m_datagram(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0))
{
    // Connected, so that the refusal comes back to this socket as an error.
    const sockaddr_in to = discardAddressOf(m_target);
    m_datagramReady =
        m_datagram.valid() &&
        ::connect(m_datagram.get(), reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0;
}

void HostReplyCheck::sendDatagram()
{
    if (m_datagramReady) {
        [[maybe_unused]] const ssize_t sent = ::send(m_datagram.get(), nullptr, 0, 0);
    }
}

void HostReplyCheck::startConnection()
{
    if (m_connection != Connection::NotStarted) {
        return;
    }
    m_connection = Connection::Over;
    const FileDescriptor& stream =
        m_stream.emplace(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    const sockaddr_in to = discardAddressOf(m_target);
    if (stream.valid() &&
        (::connect(stream.get(), reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0 ||
         errno == EINPROGRESS)) {
        m_connection = Connection::Pending;
    }
}

bool HostReplyCheck::waitForReply(Clock::time_point until)
{
    while (!m_replied) {
        // A negative descriptor is left out of the poll.
        pollfd watched[2] = {
            {m_datagramReady ? m_datagram.get() : -1, POLLIN, 0},
            {m_connection == Connection::Pending ? m_stream->get() : -1, POLLOUT, 0}};
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
        if (left.count() <= 0) {
            return false;
        }
        const int ready = ::poll(watched, 2, static_cast<int>(left.count()));
        if (ready < 0 && errno != EINTR) {
            return false;
        }
        if (ready <= 0) {
            continue;
        }
        if (watched[0].revents != 0 && datagramAnswered()) {
            m_replied = true;
        }
        if (watched[1].revents != 0 && connectionAnswered()) {
            m_replied = true;
        }
    }
    return true;
}

bool HostReplyCheck::datagramAnswered()
{
    // A datagram back from the host counts as much as its refusal. Reading takes a pending error
    // with it; any other (host unreachable: our own kernel has given up on the address) is no
    // reply.
    char byte = 0;
    return ::recv(m_datagram.get(), &byte, sizeof byte, MSG_DONTWAIT) >= 0 || errno == ECONNREFUSED;
}

bool HostReplyCheck::connectionAnswered()
{
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(m_stream->get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
        error = errno;
    }
    if (error == 0 || error == ECONNREFUSED) {
        return true; // accepted, or reset
    }
    // Timed out or unreachable: nothing more will come on this socket.
    m_connection = Connection::Over;
    return false;
}

} // namespace trellion::arp
