#pragma once

// A count of the ARP requests the lab's client puts on the wire, taken on the far side of its
// cables: in the lab's bridge namespace, on the ports of lan0 and lan1. Root only, in the lab.
#include "arp/shared/arp_frame.h"

#include <arpa/inet.h>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <map>
#include <mutex>
#include <net/if.h>
#include <optional>
#include <poll.h>
#include <sched.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace trellion::lab {

// The client's interfaces, as the counter names them.
enum class Wire
{
    Lan0,
    Lan1,
};

// Counts the ARP requests that arrive at the bridge ports of the client's lan0 and lan1, per
// port and target address, from open() until the counter goes.
class WireCounter final
{
public:
    using Clock = std::chrono::steady_clock;

    WireCounter() = default;
    WireCounter(const WireCounter&) = delete;
    WireCounter& operator=(const WireCounter&) = delete;
    ~WireCounter()
    {
        m_stop = true;
        if (m_reader.joinable()) {
            m_reader.join();
        }
        if (m_socket >= 0) {
            ::close(m_socket);
        }
    }

    // False when the lab's bridge namespace cannot be entered (not root, not in a lab).
    bool open()
    {
        const char* prefix = std::getenv("TRELLION_LAB_PREFIX");
        if (prefix == nullptr) {
            return false;
        }
        const std::string bridge = std::string("/run/netns/") + prefix + "-bridge";
        // A network namespace is entered per thread: this one opens the socket there and
        // leaves; the socket stays in the namespace it was made in.
        std::thread([&] {
            const int ns = ::open(bridge.c_str(), O_RDONLY | O_CLOEXEC);
            if (ns < 0 || ::setns(ns, CLONE_NEWNET) != 0) {
                if (ns >= 0) {
                    ::close(ns);
                }
                return;
            }
            ::close(ns);
            m_ports[0] = static_cast<int>(::if_nametoindex("c-lan0"));
            m_ports[1] = static_cast<int>(::if_nametoindex("c-lan1"));
            // Every protocol: a bridge takes its ports' frames before protocol taps see them.
            m_socket = ::socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, htons(ETH_P_ALL));
            if (m_socket >= 0) {
                // Room for a flood's worth of frames while the reader is busy.
                const int bytes = 256 << 20;
                ::setsockopt(m_socket, SOL_SOCKET, SO_RCVBUFFORCE, &bytes, sizeof bytes);
            }
        }).join();
        if (m_socket < 0 || m_ports[0] <= 0 || m_ports[1] <= 0) {
            return false;
        }
        m_reader = std::thread([this] { read(); });
        return true;
    }

    // Requests seen on a wire for the targets (host order) the filter picks.
    template <typename Filter> int requests(Wire wire, Filter picks) const
    {
        const std::lock_guard lock(m_mutex);
        int count = 0;
        for (const auto& [key, seen] : m_counts) {
            if (key.first == wire && picks(key.second)) {
                count += seen;
            }
        }
        return count;
    }
    int requests(Wire wire) const
    {
        return requests(wire, [](uint32_t) { return true; });
    }

    // Waits until the requests the filter picks number at least count on the two wires
    // together (the reader takes them on its own thread, behind the wire); false when limit
    // passes first.
    template <typename Filter>
    bool awaitRequests(int count, Filter picks, Clock::duration limit) const
    {
        const Clock::time_point end = Clock::now() + limit;
        while (requests(Wire::Lan0, picks) + requests(Wire::Lan1, picks) < count) {
            if (Clock::now() >= end) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    // When the first and the last request were seen; nothing before the first.
    std::optional<std::pair<Clock::time_point, Clock::time_point>> span() const
    {
        const std::lock_guard lock(m_mutex);
        if (!m_first) {
            return std::nullopt;
        }
        return std::pair(*m_first, m_last);
    }

    // Frames the kernel dropped because the counter fell behind (then the counts are low).
    unsigned dropped()
    {
        tpacket_stats stats{};
        socklen_t length = sizeof stats;
        if (::getsockopt(m_socket, SOL_PACKET, PACKET_STATISTICS, &stats, &length) == 0) {
            m_dropped += stats.tp_drops;
        }
        return m_dropped;
    }

    void clear()
    {
        const std::lock_guard lock(m_mutex);
        m_counts.clear();
        m_first.reset();
    }

private:
    void read()
    {
        uint8_t buffer[256];
        while (!m_stop) {
            pollfd watched{m_socket, POLLIN, 0};
            if (::poll(&watched, 1, 20) <= 0) {
                continue;
            }
            sockaddr_ll from{};
            socklen_t fromLength = sizeof from;
            const ssize_t length = ::recvfrom(m_socket, buffer, sizeof buffer, MSG_DONTWAIT,
                                              reinterpret_cast<sockaddr*>(&from), &fromLength);
            if (length <= 0 || from.sll_pkttype == PACKET_OUTGOING) {
                continue;
            }
            const std::optional<Wire> wire = from.sll_ifindex == m_ports[0] ? Wire::Lan0
                                             : from.sll_ifindex == m_ports[1]
                                                 ? Wire::Lan1
                                                 : std::optional<Wire>();
            const std::optional<trellion::arp::ArpFrame> frame = trellion::arp::decodeArpFrame(
                std::span<const uint8_t>(buffer, static_cast<std::size_t>(length)));
            if (!wire || !frame || frame->operation != trellion::arp::ArpOpRequest) {
                continue;
            }
            const std::lock_guard lock(m_mutex);
            ++m_counts[{*wire, frame->targetIp}];
            m_last = Clock::now();
            if (!m_first) {
                m_first = m_last;
            }
        }
    }

    int m_socket = -1;
    std::array<int, 2> m_ports{};
    std::atomic<bool> m_stop{false};
    std::thread m_reader;
    unsigned m_dropped = 0;
    mutable std::mutex m_mutex;
    std::map<std::pair<Wire, uint32_t>, int> m_counts;
    std::optional<Clock::time_point> m_first;
    Clock::time_point m_last{};
};

} // namespace trellion::lab
