/*
 * Sends a request to the kernel over a netlink socket and collects the reply messages that carry
 * the same sequence number, then offers helpers to build and read the attributes inside the
 * bodies. A caller appends attributes to a fixed header, passes that body to query(), and looks up
 * attributes in the bodies it gets back. The sequence counter is the only state that changes
 * between queries.
 */
#include "arp/shared/rtnetlink_query.h"

#include <cerrno>
#include <cstring>
#include <linux/netlink.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace trellion::arp {
namespace {

// Room for one datagram of a dump; the kernel fills at most a page or two per datagram.
constexpr std::size_t ReceiveBytes = 64 * 1024;
// The kernel answers at once; this only bounds a wait that should never happen.
constexpr timeval ReceiveTimeout{2, 0};

// Rounds up to netlink's 4-byte boundary: 5 becomes 8, and 8 stays 8.
std::size_t aligned(std::size_t length)
{
    return NLMSG_ALIGN(length);
}

// A bound NETLINK_ROUTE socket, or -1.
int openRouteSocket()
{
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0) {
        return -1;
    }
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK; // nl_pid 0: the kernel picks our port id
    if (::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &ReceiveTimeout, sizeof ReceiveTimeout) != 0 ||
        ::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        ::close(fd);
        // No FileDescriptor owns fd yet, so the failure path has to close it by hand.
        return -1;
    }
    return fd;
}

} // namespace

RtnetlinkSocket::RtnetlinkSocket() : m_socket(openRouteSocket()) {}

std::optional<std::vector<NetlinkMessage>> RtnetlinkSocket::query(uint16_t type, bool dump,
                                                                  std::span<const uint8_t> body)
{
    if (!valid()) {
        return std::nullopt;
    }
    // A fresh number per query lets the loop below skip replies left over from an earlier query
    // that returned early.
    const uint32_t sequence = ++m_sequence;
    std::vector<uint8_t> request(NLMSG_HDRLEN + aligned(body.size()), 0);
    nlmsghdr header{};
    // The length leaves out the padding: a body of 5 bytes gives a 24-byte buffer but a length of
    // 21, and that is what gets sent.
    header.nlmsg_len = static_cast<uint32_t>(NLMSG_HDRLEN + body.size());
    header.nlmsg_type = type;
    header.nlmsg_flags = static_cast<uint16_t>(NLM_F_REQUEST | (dump ? NLM_F_DUMP : 0));
    header.nlmsg_seq = sequence;
    std::memcpy(request.data(), &header, sizeof header);
    std::memcpy(request.data() + NLMSG_HDRLEN, body.data(), body.size());

    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    ssize_t sent = -1;
    do {
        sent = ::sendto(m_socket.get(), request.data(), header.nlmsg_len, 0,
                        reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel);
    } while (sent < 0 && errno == EINTR);
    if (sent != static_cast<ssize_t>(header.nlmsg_len)) {
        return std::nullopt;
    }

    std::vector<NetlinkMessage> answer;
    std::vector<uint8_t> buffer(ReceiveBytes);
    for (;;) {
        sockaddr_nl from{};
        socklen_t fromLength = sizeof from;
        const ssize_t length = ::recvfrom(m_socket.get(), buffer.data(), buffer.size(), 0,
                                          reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (length < 0 && errno == EINTR) {
            continue;
        }
        // A receive timeout ends here too. Messages collected so far are dropped, so the caller
        // never takes part of a dump for the whole.
        if (length <= 0) {
            return std::nullopt;
        }
        if (from.nl_pid != 0) {
            continue; // only the kernel speaks to us
        }
        int left = static_cast<int>(length);
        // NLMSG_NEXT lowers left by each aligned message length. When no whole message remains,
        // the outer loop receives the next datagram, since a dump can span several.
        for (auto* message = reinterpret_cast<const nlmsghdr*>(buffer.data());
             NLMSG_OK(message, left); message = NLMSG_NEXT(message, left)) {
            if (message->nlmsg_seq != sequence || message->nlmsg_type == NLMSG_NOOP) {
                continue;
            }
            if (message->nlmsg_type == NLMSG_DONE) {
                return answer;
            }
            if (message->nlmsg_type == NLMSG_ERROR) {
                nlmsgerr error{};
                // Checked before the copy, which would otherwise read beyond a short message.
                if (message->nlmsg_len < NLMSG_LENGTH(sizeof error)) {
                    return std::nullopt;
                }
                std::memcpy(&error, NLMSG_DATA(message), sizeof error);
                if (error.error != 0) {
                    return std::nullopt;
                }
                return answer; // an acknowledgement ends the answer
            }
            const auto* data = static_cast<const uint8_t*>(NLMSG_DATA(message));
            // The body is copied because the next receive overwrites the buffer.
            answer.push_back(
                {message->nlmsg_type,
                 std::vector<uint8_t>(data, data + (message->nlmsg_len - NLMSG_HDRLEN))});
            // A single reply has no NLMSG_DONE after it, so waiting for one would run into the
            // timeout.
            if (!dump) {
                return answer;
            }
        }
    }
}

// Walks the attributes from the aligned end of the fixed header. The returned span points into
// body, so it is valid only while that storage lives and stays unchanged.
std::optional<std::span<const uint8_t>> netlinkAttribute(std::span<const uint8_t> body,
                                                         std::size_t headerSize, uint16_t type)
{
    std::size_t at = aligned(headerSize);
    while (at + sizeof(nlattr) <= body.size()) {
        nlattr attribute{};
        std::memcpy(&attribute, body.data() + at, sizeof attribute);
        // nla_len counts the attribute's own 4-byte header. A smaller value would make the
        // subtraction below wrap, and 0 would keep the walk in place forever.
        if (attribute.nla_len < sizeof(nlattr) || at + attribute.nla_len > body.size()) {
            return std::nullopt;
        }
        // The mask removes the nested and byte-order flags, which share the field with the type.
        if ((attribute.nla_type & NLA_TYPE_MASK) == type) {
            return body.subspan(at + NLA_HDRLEN, attribute.nla_len - NLA_HDRLEN);
        }
        at += NLA_ALIGN(attribute.nla_len);
    }
    return std::nullopt;
}

// The payload must not point into body, because resizing can move its storage. A payload of 6
// bytes gets nla_len 10 and takes up 12 bytes, the last two being zero padding.
void appendNetlinkAttribute(std::vector<uint8_t>& body, uint16_t type,
                            std::span<const uint8_t> payload)
{
    body.resize(aligned(body.size()), 0);
    nlattr attribute{};
    attribute.nla_len = static_cast<uint16_t>(NLA_HDRLEN + payload.size());
    attribute.nla_type = type;
    const std::size_t at = body.size();
    body.resize(at + NLA_ALIGN(attribute.nla_len), 0);
    std::memcpy(body.data() + at, &attribute, sizeof attribute);
    std::memcpy(body.data() + at + NLA_HDRLEN, payload.data(), payload.size());
}

} // namespace trellion::arp
