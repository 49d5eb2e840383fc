// Raw path: our own ARP requests over a packet socket, answers read by one thread and
// handed to the waiting callers. Needs CAP_NET_RAW.
#include "arp/shared/arp_resolver.h"

#include "arp/raw/arp_packet_io.h"
#include "arp/raw/arp_raw.h"
#include "arp/shared/arp_frame.h"
#include "arp/shared/arp_route.h"
#include "arp/shared/arp_wait_list.h"
#include "arp/shared/file_descriptor.h"
#include "arp/shared/reader_thread.h"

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

namespace trellion::arp {
namespace {

using Clock = std::chrono::steady_clock;

// Enough room for a burst of answers to a whole sweep while the reader is busy.
constexpr int ReceiveBufferBytes = 1 << 20;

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
    // At most ProbeRequestCount requests on route's interface, the answer awaited until
    // ProbeWait.
    ArpAnswer ask(uint32_t target, const ArpRoute& route, const std::atomic<bool>& stopRequested)
    {
        const ArpQuestion question{route.interfaceMac, route.sourceIp, target};
        ArpWaitList::Registration waiting(m_waitList, {target, route.ifindex, question});
        const std::vector<uint8_t> request =
            encodeArpFrame(makeArpRequest(route.interfaceMac, route.sourceIp, target));

        const Clock::time_point start = Clock::now();
        const Clock::time_point deadline = start + ProbeWait;
        for (int sent = 0; sent < ProbeRequestCount; ++sent) {
            if (stopRequested.load()) {
                if (sent == 0) {
                    return {};
                }
                break; // no more requests; answers to those sent still count
            }
            send(request, route.ifindex);
            const Clock::time_point nextRequest = start + (sent + 1) * ProbeRepeatInterval;
            const ArpOutcome outcome = waiting.waitUntil(
                sent + 1 < ProbeRequestCount ? std::min(nextRequest, deadline) : deadline);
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
        sendArpBroadcast(m_socket.get(), frame, ifindex);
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

    // Takes one frame off the socket; false when none is waiting. Only frames sent to our own
    // MAC, untagged, on the interface the question left by, answer it.
    bool readOneFrame()
    {
        std::optional<ReceivedArpFrame> received;
        if (!receiveArpFrame(m_socket.get(), received)) {
            return false;
        }
        if (received) {
            const ArpFrame& frame = received->frame;
            m_waitList.settle(
                frame.senderIp, received->ifindex, {ArpOutcome::State::Answered, frame.senderMac},
                [&](const ArpWaitKey& key) { return answersQuestion(frame, key.question); });
        }
        return true;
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
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &ReceiveBufferBytes, sizeof ReceiveBufferBytes);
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

} // namespace trellion::arp
