// Kernel path: the kernel resolves, we watch. A datagram to the address makes the kernel ask
// (or re-check a stale entry); one thread follows the neighbour table's notifications over
// rtnetlink and hands each verdict to the callers waiting for it. Needs no privileges.
#include "arp/kernel/arp_neighbour_rules.h"
#include "arp/kernel/arp_reply_check.h"
#include "arp/kernel/arp_send_pacer.h"
#include "arp/kernel/neighbour_room.h"
#include "arp/kernel/netlink_handles.h"
#include "arp/kernel/wide_sweep_kernel.h"
#include "arp/shared/arp_resolver.h"
#include "arp/shared/arp_route.h"
#include "arp/shared/arp_wait_list.h"
#include "arp/shared/reader_thread.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <linux/neighbour.h>
#include <linux/rtnetlink.h>
#include <netlink/route/neighbour.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace trellion::arp {
namespace {

using namespace netlink;
using Clock = std::chrono::steady_clock;

constexpr int NotificationBufferBytes = 1 << 20;
// How often a caller waiting for its host's reply looks for the kernel's verdict meanwhile. A
// host that answers ARP answers our datagram too, so the reply usually comes first; only one
// whose firewall drops the datagram waits for this look. A sweep keeps 254 callers waiting at
// once: looking more often costs them CPU.
constexpr std::chrono::milliseconds VerdictCheckInterval{100};

struct NeighbourEntry
{
    int state = NUD_NONE;
    std::optional<MacAddress> mac;
};

struct ParsedNeighbour
{
    uint32_t address = 0;
    int ifindex = 0;
    NeighbourEntry entry;
};

std::optional<ParsedNeighbour> describeNeighbour(rtnl_neigh* neighbour)
{
    const nl_addr* destination = rtnl_neigh_get_dst(neighbour);
    if (rtnl_neigh_get_family(neighbour) != AF_INET || destination == nullptr ||
        nl_addr_get_len(destination) != 4) {
        return std::nullopt;
    }
    ParsedNeighbour parsed;
    uint32_t raw4 = 0;
    std::memcpy(&raw4, nl_addr_get_binary_addr(destination), 4);
    parsed.address = ntohl(raw4);
    parsed.ifindex = rtnl_neigh_get_ifindex(neighbour);
    parsed.entry.state = rtnl_neigh_get_state(neighbour);
    const nl_addr* hardware = rtnl_neigh_get_lladdr(neighbour);
    if (hardware != nullptr && nl_addr_get_len(hardware) == 6) {
        MacAddress mac{};
        std::memcpy(mac.data(), nl_addr_get_binary_addr(hardware), 6);
        if (isUnicastMac(mac)) {
            parsed.entry.mac = mac;
        }
    }
    return parsed;
}

std::optional<ParsedNeighbour> parseNeighbour(nl_msg* message)
{
    rtnl_neigh* raw = nullptr;
    if (rtnl_neigh_parse(nlmsg_hdr(message), &raw) < 0 || raw == nullptr) {
        return std::nullopt;
    }
    const ObjectPtr<rtnl_neigh> neighbour(raw);
    return describeNeighbour(neighbour.get());
}

// The IPv4 entries in the neighbour table now, on every interface; nothing when it cannot be read.
std::optional<int> countNeighbours()
{
    const SocketPtr socket = connectRouteSocket();
    nl_cache* raw = nullptr;
    if (!socket || rtnl_neigh_alloc_cache(socket.get(), &raw) < 0) {
        return std::nullopt;
    }
    const CachePtr table(raw);
    int count = 0;
    for (nl_object* object = nl_cache_get_first(table.get()); object != nullptr;
         object = nl_cache_get_next(object)) {
        if (rtnl_neigh_get_family(reinterpret_cast<rtnl_neigh*>(object)) == AF_INET) {
            ++count;
        }
    }
    return count;
}

// The entry for one address as the kernel holds it now; state NONE when there is none.
NeighbourEntry readNeighbour(uint32_t address, int ifindex)
{
    NeighbourEntry entry;
    const SocketPtr socket = connectRouteSocket();
    const MessagePtr message(nlmsg_alloc_simple(RTM_GETNEIGH, 0));
    if (!socket || !message) {
        return entry;
    }
    ndmsg header{};
    header.ndm_family = AF_INET;
    header.ndm_ifindex = ifindex;
    const uint32_t destination = htonl(address);
    if (nlmsg_append(message.get(), &header, sizeof header, NLMSG_ALIGNTO) < 0 ||
        nla_put(message.get(), NDA_DST, sizeof destination, &destination) < 0 ||
        nl_send_auto(socket.get(), message.get()) < 0) {
        return entry;
    }
    std::optional<ParsedNeighbour> found;
    nl_socket_modify_cb(
        socket.get(), NL_CB_VALID, NL_CB_CUSTOM,
        [](nl_msg* reply, void* context) {
            *static_cast<std::optional<ParsedNeighbour>*>(context) = parseNeighbour(reply);
            return static_cast<int>(NL_OK);
        },
        &found);
    // A missing entry comes back as an error message; it leaves the state at NONE.
    if (nl_recvmsgs_default(socket.get()) >= 0 && found && found->address == address &&
        found->ifindex == ifindex) {
        entry = found->entry;
    }
    return entry;
}

class KernelArpResolver final : public ArpResolver
{
public:
    static std::unique_ptr<KernelArpResolver> open()
    {
        auto resolver = std::unique_ptr<KernelArpResolver>(new KernelArpResolver());
        if (!resolver->m_listener || !resolver->m_reader.valid()) {
            return nullptr;
        }
        resolver->m_reader.start(
            nl_socket_get_fd(resolver->m_listener.get()),
            [raw = resolver.get()](short events) { return raw->takeNotifications(events); });
        return resolver;
    }

    ~KernelArpResolver() override
    {
        m_reader.stop(); // before the listener and the wait list go
    }

    ArpPath path() const override { return ArpPath::Kernel; }

    ArpAnswer resolve(uint32_t target, const std::atomic<bool>& stopRequested) override
    {
        ArpRoute route;
        if (auto answer = answerWithoutAsking(target, stopRequested, route)) {
            return *answer;
        }
        // Listen before looking, so that no verdict can slip between the two.
        ArpWaitList::Registration waiting(m_waitList, {target, route.ifindex, {}});
        const Clock::time_point arrived = Clock::now();
        const NeighbourEntry before = readNeighbour(target, route.ifindex);
        if (startFromState(before.state) == NeighbourStart::Answer && before.mac) {
            return ArpAnswer{true, *before.mac, 6};
        }
        // A first send to an address without an entry adds one to the table.
        if (before.state == NUD_NONE && !waitForRoom(arrived + KernelResolveWait, stopRequested)) {
            return {};
        }
        const std::optional<Clock::time_point> turn = m_pacer.waitForTurn(stopRequested);
        if (!turn) {
            return {};
        }
        // The table may have changed while this caller waited for its turn.
        const NeighbourEntry entry = readNeighbour(target, route.ifindex);
        if (startFromState(entry.state) == NeighbourStart::Answer && entry.mac) {
            return ArpAnswer{true, *entry.mac, 6};
        }
        const bool stale = startFromState(entry.state) == NeighbourStart::Confirm;
        return ask(target, route.ifindex, stale, waiting, *turn + KernelResolveWait, stopRequested);
    }

private:
    // Waits until the neighbour table has room for one more entry of the sweep's; false when
    // stopRequested is set or until passes first (the address is then not asked: the table
    // stays below its bound).
    bool waitForRoom(Clock::time_point until, const std::atomic<bool>& stopRequested)
    {
        for (;;) {
            const Clock::time_point now = Clock::now();
            if (m_room.take(now)) {
                return true;
            }
            if (stopRequested.load() || now >= until) {
                return false;
            }
            std::this_thread::sleep_for(NeighbourRoom::RecountInterval);
        }
    }

    // Asks the address with a datagram until the deadline. The kernel resolves it (no entry)
    // or re-checks it (stale entry) and announces REACHABLE or FAILED; the host's reply to the
    // datagram, which the kernel sends only to the MAC its entry holds, confirms that entry too.
    // That reply is what makes a stale entry count: the kernel's own check starts only after
    // delay_first_probe_time (5 s). A stale entry whose host gives no reply within the wait is
    // not believed, whether the host has left or its firewall swallows everything; the kernel's
    // check, started by our datagram, settles the entry for the next sweep. A stale entry's host
    // is also asked for a connection, in case it refuses those but not datagrams.
    static ArpAnswer ask(uint32_t target, int ifindex, bool stale,
                         ArpWaitList::Registration& waiting, Clock::time_point deadline,
                         const std::atomic<bool>& stopRequested)
    {
        HostReplyCheck check(target);
        check.sendDatagram();
        Clock::time_point resend = Clock::time_point::max();
        if (stale) {
            check.startConnection();
            resend = Clock::now() + KernelStaleResend;
        }
        for (;;) {
            const ArpOutcome outcome = waiting.waitUntil(Clock::now());
            if (outcome.state == ArpOutcome::State::Answered) {
                return ArpAnswer{true, outcome.mac, 6};
            }
            if (outcome.state == ArpOutcome::State::Failed) {
                return {};
            }
            const Clock::time_point now = Clock::now();
            if (now >= deadline) {
                return lastLook(target, ifindex);
            }
            if (now >= resend) {
                if (!stopRequested.load()) {
                    check.sendDatagram();
                }
                resend = now + KernelStaleResend;
            }
            // The kernel's notifications are looked at between short waits for the reply.
            if (check.waitForReply(std::min({deadline, resend, now + VerdictCheckInterval}))) {
                // The entry holds the MAC the replying host was reached at.
                const NeighbourEntry entry = readNeighbour(target, ifindex);
                if (entry.mac) {
                    return ArpAnswer{true, *entry.mac, 6};
                }
                const ArpOutcome verdict = waiting.waitUntil(deadline);
                if (verdict.state == ArpOutcome::State::Answered) {
                    return ArpAnswer{true, verdict.mac, 6};
                }
                return verdict.state == ArpOutcome::State::Failed ? ArpAnswer{}
                                                                  : lastLook(target, ifindex);
            }
        }
    }

    // When the wait ends without a verdict: a verdict whose notification was dropped with an
    // overflowing queue still shows in the table.
    static ArpAnswer lastLook(uint32_t target, int ifindex)
    {
        const NeighbourEntry last = readNeighbour(target, ifindex);
        if (verdictFromState(last.state) == NeighbourVerdict::Answer && last.mac) {
            return ArpAnswer{true, *last.mac, 6};
        }
        return {};
    }

    KernelArpResolver() : m_listener(nl_socket_alloc())
    {
        if (!m_listener) {
            return;
        }
        nl_socket_disable_seq_check(m_listener.get());
        nl_socket_modify_cb(m_listener.get(), NL_CB_VALID, NL_CB_CUSTOM, &onNotification, this);
        if (nl_connect(m_listener.get(), NETLINK_ROUTE) < 0 ||
            nl_socket_add_membership(m_listener.get(), RTNLGRP_NEIGH) < 0 ||
            nl_socket_set_nonblocking(m_listener.get()) < 0) {
            m_listener.reset();
            return;
        }
        nl_socket_set_buffer_size(m_listener.get(), NotificationBufferBytes, 0);
    }

    static int onNotification(nl_msg* message, void* context)
    {
        static_cast<KernelArpResolver*>(context)->apply(message);
        return NL_OK;
    }

    void apply(nl_msg* message)
    {
        if (nlmsg_hdr(message)->nlmsg_type != RTM_NEWNEIGH) {
            return;
        }
        if (const std::optional<ParsedNeighbour> parsed = parseNeighbour(message)) {
            applyEntry(*parsed);
        }
    }

    void applyEntry(const ParsedNeighbour& parsed)
    {
        switch (verdictFromState(parsed.entry.state)) {
        case NeighbourVerdict::Answer:
            if (parsed.entry.mac) {
                m_waitList.settle(parsed.address, parsed.ifindex,
                                  {ArpOutcome::State::Answered, *parsed.entry.mac});
            }
            break;
        case NeighbourVerdict::Fail:
            m_waitList.settle(parsed.address, parsed.ifindex, {ArpOutcome::State::Failed, {}});
            break;
        case NeighbourVerdict::Wait:
            break;
        }
    }

    // The reader's handler: every notification waiting; false ends the reader.
    bool takeNotifications(short events)
    {
        if ((events & POLLNVAL) != 0) {
            return false;
        }
        const int result = nl_recvmsgs_default(m_listener.get());
        if (result == -NLE_NOMEM) {
            // The kernel dropped notifications (queue full): read the table instead.
            catchUp();
        } else if (result < 0 && result != -NLE_AGAIN && result != -NLE_INTR) {
            // A broken socket: stop rather than spin. Callers still read the table when
            // their wait ends, so answers come late but right.
            return false;
        }
        return true;
    }

    void catchUp()
    {
        const SocketPtr socket = connectRouteSocket();
        nl_cache* raw = nullptr;
        if (!socket || rtnl_neigh_alloc_cache(socket.get(), &raw) < 0) {
            return;
        }
        const CachePtr table(raw);
        for (nl_object* object = nl_cache_get_first(table.get()); object != nullptr;
             object = nl_cache_get_next(object)) {
            const std::optional<ParsedNeighbour> parsed =
                describeNeighbour(reinterpret_cast<rtnl_neigh*>(object));
            // Only an answer is trusted from a snapshot: a FAILED in it may predate the caller.
            if (parsed && verdictFromState(parsed->entry.state) == NeighbourVerdict::Answer) {
                applyEntry(*parsed);
            }
        }
    }

    SocketPtr m_listener;
    ArpWaitList m_waitList;
    SendPacer m_pacer{KernelSendSpacing};
    NeighbourRoom m_room{[] {
                             const NeighbourTableLimits limits = readNeighbourTableLimits();
                             return neighbourTableBound(limits.thresh2, limits.thresh3);
                         }(),
                         countNeighbours};
    ReaderThread m_reader;
};

// Neither path can be opened (no netlink at all): every question goes unanswered.
class UnavailableArpResolver final : public ArpResolver
{
public:
    ArpPath path() const override { return ArpPath::Kernel; }
    ArpAnswer resolve(uint32_t, const std::atomic<bool>&) override { return {}; }
};

} // namespace

std::unique_ptr<ArpResolver> makeKernelArpResolver()
{
    if (auto resolver = KernelArpResolver::open()) {
        return resolver;
    }
    return std::make_unique<UnavailableArpResolver>();
}

} // namespace trellion::arp
