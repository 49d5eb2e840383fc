// Raw path: our own ARP requests over a packet socket, answers read by one thread and
// handed to the waiting callers. Needs CAP_NET_RAW.
#include "arp/arp.h"

#include "arp/arp_frame.h"
#include "arp/arp_raw.h"
#include "arp/arp_route.h"
#include "arp/arp_wait_list.h"
#include "arp/file_descriptor.h"
#include "arp/reader_thread.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace trellion::platform {
namespace {

using Clock = std::chrono::steady_clock;

// Enough room for a burst of answers to a whole sweep while the reader is busy.
constexpr int kReceiveBufferBytes = 1 << 20;

class PacketArpResolver final : public RawArpResolver
{
public:
    static std::unique_ptr<PacketArpResolver> open(int packetSocket)
    {
        auto resolver = std::unique_ptr<PacketArpResolver>(new PacketArpResolver(packetSocket));
        if (!resolver->m_socket.valid() || !resolver->m_reader.valid()) {
            return nullptr;
        }
        resolver->m_reader.start(resolver->m_socket.get(), [raw = resolver.get()](short events) {
            return raw->takeAnswers(events);
        });
        return resolver;
    }

    ~PacketArpResolver() override
    {
        m_reader.stop(); // before the socket and the wait list go
    }

    ArpPath path() const override { return ArpPath::Raw; }

    ArpAnswer resolve(uint32_t target, const std::atomic<bool>& stopRequested) override
    {
        ArpRoute route;
        if (auto answer = answerWithoutAsking(target, stopRequested, route)) {
            return *answer;
        }
        return ask(target, route, stopRequested);
    }

    ArpAnswer resolveOnRoute(uint32_t target, const ArpRoute& route,
                             const std::atomic<bool>& stopRequested) override
    {
        if (auto answer = answerFromRoute(route, stopRequested)) {
            return *answer;
        }
        return ask(target, route, stopRequested);
    }

private:
    // At most kRawRequestCount requests on route's interface, the answer awaited until kRawWait.
    ArpAnswer ask(uint32_t target, const ArpRoute& route, const std::atomic<bool>& stopRequested)
    {
        const ArpQuestion question{route.interfaceMac, route.sourceIp, target};
        ArpWaitList::Registration waiting(m_waitList, {target, route.ifindex, question});
        const std::vector<uint8_t> request =
            encodeArpFrame(makeArpRequest(route.interfaceMac, route.sourceIp, target));

        const Clock::time_point start = Clock::now();
        const Clock::time_point deadline = start + kRawWait;
        for (int sent = 0; sent < kRawRequestCount; ++sent) {
            if (stopRequested.load()) {
                if (sent == 0) {
                    return {};
                }
                break; // no more requests; answers to those sent still count
            }
            send(request, route.ifindex);
            const Clock::time_point nextRequest = start + (sent + 1) * kRawRetransmitInterval;
            const ArpOutcome outcome = waiting.waitUntil(
                sent + 1 < kRawRequestCount ? std::min(nextRequest, deadline) : deadline);
            if (outcome.state == ArpOutcome::State::Answered) {
                return ArpAnswer{true, outcome.mac, 6};
            }
        }
        const ArpOutcome outcome = waiting.waitUntil(deadline);
        if (outcome.state == ArpOutcome::State::Answered) {
            return ArpAnswer{true, outcome.mac, 6};
        }
        return {};
    }

    explicit PacketArpResolver(int packetSocket) : m_socket(packetSocket) {}

    void send(const std::vector<uint8_t>& frame, int ifindex) const
    {
        sockaddr_ll to{};
        to.sll_family = AF_PACKET;
        to.sll_protocol = htons(ETH_P_ARP);
        to.sll_ifindex = ifindex;
        to.sll_halen = 6;
        std::copy(kBroadcastMac.begin(), kBroadcastMac.end(), to.sll_addr);
        // A lost request is what the repeats are for; nothing else to do on failure.
        [[maybe_unused]] const ssize_t sent =
            ::sendto(m_socket.get(), frame.data(), frame.size(), 0,
                     reinterpret_cast<const sockaddr*>(&to), sizeof to);
    }

    // The reader's handler: every frame waiting on the socket; false ends the reader.
    bool takeAnswers(short events)
    {
        if ((events & POLLNVAL) != 0) {
            return false;
        }
        if ((events & POLLERR) != 0) {
            // A pending socket error (an interface went away): take it and go on.
            int error = 0;
            socklen_t length = sizeof error;
            ::getsockopt(m_socket.get(), SOL_SOCKET, SO_ERROR, &error, &length);
        }
        while (readOneFrame()) {
        }
        return true;
    }

    // Takes one frame off the socket; false when none is waiting.
    bool readOneFrame()
    {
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
        const ssize_t length = ::recvmsg(m_socket.get(), &message, 0);
        if (length < 0) {
            return errno == EINTR;
        }
        // Only frames sent to our own MAC, untagged, on the interface the question left by.
        if (from.sll_pkttype != PACKET_HOST || carriesVlanTag(message)) {
            return true;
        }
        const std::optional<ArpFrame> frame =
            decodeArpFrame(std::span<const uint8_t>(buffer, static_cast<std::size_t>(length)));
        if (!frame) {
            return true;
        }
        m_waitList.settle(
            frame->senderIp, from.sll_ifindex, {ArpOutcome::State::Answered, frame->senderMac},
            [&](const ArpWaitKey& key) { return answersQuestion(*frame, key.question); });
        return true;
    }

    static bool carriesVlanTag(msghdr& message)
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

    FileDescriptor m_socket;
    ArpWaitList m_waitList;
    ReaderThread m_reader;
};

} // namespace

int openArpPacketSocket()
{
    const int fd = ::socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, htons(ETH_P_ARP));
    if (fd < 0) {
        return -1;
    }
    const int on = 1;
    // Our own requests need not come back to us; tags must be visible to refuse them.
    ::setsockopt(fd, SOL_PACKET, PACKET_IGNORE_OUTGOING, &on, sizeof on);
    ::setsockopt(fd, SOL_PACKET, PACKET_AUXDATA, &on, sizeof on);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &kReceiveBufferBytes, sizeof kReceiveBufferBytes);
    return fd;
}

std::unique_ptr<RawArpResolver> makeRawArpResolver(int packetSocket)
{
    if (packetSocket < 0) {
        return nullptr;
    }
    return PacketArpResolver::open(packetSocket);
}

std::unique_ptr<ArpResolver> makeRawArpResolver()
{
    return makeRawArpResolver(openArpPacketSocket());
}

} // namespace trellion::platform
