// The kernel path's wide sweep: one UDP socket sends a datagram to each address at the
// schedule's rate, so that the kernel resolves it; one reader follows the neighbour table.
#include "arp/kernel/arp_neighbour_rules.h"
#include "arp/kernel/netlink_handles.h"
#include "arp/kernel/wide_sweep_kernel.h"
#include "arp/shared/arp_route.h"
#include "arp/shared/reader_thread.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstring>
#include <fstream>
#include <linux/neighbour.h>
#include <linux/rtnetlink.h>
#include <mutex>
#include <netinet/in.h>
#include <netlink/route/neighbour.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unordered_set>

namespace trellion::arp {
namespace {

using namespace netlink;

constexpr int NotificationBufferBytes = 1 << 21;
constexpr uint16_t DiscardPort = 9;
// The kernel answers or gives up after mcast_solicit requests retrans_time apart; an answer to
// the last is awaited this much longer.
constexpr std::chrono::milliseconds LateAnswer{300};

// Gives otherwise when the file cannot be opened, does not start with a number, or holds a value
// outside 1 to 2^30 - 1; a limit of 0 therefore counts as unreadable. The upper limit keeps the
// cast to int exact.
int readNumber(const std::string& path, int otherwise)
{
    std::ifstream file(path);
    long value = 0;
    if (file >> value && value > 0 && value < (1L << 30)) {
        return static_cast<int>(value);
    }
    return otherwise;
}

struct Neighbour
{
    uint32_t address = 0;
    int ifindex = 0;
    int state = NUD_NONE;
    std::optional<MacAddress> mac;
};

// Copies what the sweep needs out of a libnl neighbour, with the address turned to host order;
// nothing for entries that are not IPv4. An entry without a usable unicast MAC is still returned,
// with mac empty, because its state alone tells whether the kernel has finished with it.
std::optional<Neighbour> describe(rtnl_neigh* neighbour)
{
    const nl_addr* destination = rtnl_neigh_get_dst(neighbour);
    if (rtnl_neigh_get_family(neighbour) != AF_INET || destination == nullptr ||
        nl_addr_get_len(destination) != 4) {
        return std::nullopt;
    }
    Neighbour parsed;
    uint32_t raw4 = 0;
    std::memcpy(&raw4, nl_addr_get_binary_addr(destination), 4);
    parsed.address = ntohl(raw4);
    parsed.ifindex = rtnl_neigh_get_ifindex(neighbour);
    parsed.state = rtnl_neigh_get_state(neighbour);
    const nl_addr* hardware = rtnl_neigh_get_lladdr(neighbour);
    if (hardware != nullptr && nl_addr_get_len(hardware) == 6) {
        MacAddress mac{};
        std::memcpy(mac.data(), nl_addr_get_binary_addr(hardware), 6);
        if (isUnicastMac(mac)) {
            parsed.mac = mac;
        }
    }
    return parsed;
}

// The sweep's view of the table: which of its addresses had an entry before it asked (never
// touched), which entries it made and are still there, and the answers.
class KernelWideSweep final
{
public:
    // Needs first <= last: m_existing gets one flag per address, indexed by address - first, and a
    // reversed range would wrap the unsigned difference.
    KernelWideSweep(uint32_t first, uint32_t last, const ArpRoute& route, int bound,
                    const SweepPlanSettings& settings)
        : m_first(first), m_last(last), m_route(route), m_bound(bound),
          m_sweep(first, last, settings), m_existing(std::size_t{last - first} + 1, false)
    {}

    // Prepares the sockets without asking anything yet; run() may follow only when this returned
    // true. What was opened before a failure is released with the object.
    bool open()
    {
        m_listener.reset(nl_socket_alloc());
        m_requests.reset(nl_socket_alloc());
        if (!m_listener || !m_requests || !m_reader.valid()) {
            return false;
        }
        // Notifications are not answers to requests of this socket, so their sequence numbers
        // would fail libnl's check.
        nl_socket_disable_seq_check(m_listener.get());
        nl_socket_modify_cb(m_listener.get(), NL_CB_VALID, NL_CB_CUSTOM, &onNotification, this);
        if (nl_connect(m_listener.get(), NETLINK_ROUTE) < 0 ||
            nl_socket_add_membership(m_listener.get(), RTNLGRP_NEIGH) < 0 ||
            nl_socket_set_nonblocking(m_listener.get()) < 0 ||
            nl_connect(m_requests.get(), NETLINK_ROUTE) < 0) {
            return false;
        }
        // Set after nl_connect, since there is no descriptor to set it on before. The result is
        // not checked: a smaller buffer only means more lost notifications, which
        // takeNotifications makes up for by reading the table.
        nl_socket_set_buffer_size(m_listener.get(), NotificationBufferBytes, 0);
        m_datagrams =
            FileDescriptor(::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        return m_datagrams.valid();
    }

    WideSweepResult run(const std::atomic<bool>& stop, const WideSweep::Progress& progress)
    {
        // A datagram to the machine's own address never leaves it, so no neighbour entry would
        // come to answer for it; the route already knows the MAC.
        if (m_route.sourceIp >= m_first && m_route.sourceIp <= m_last) {
            m_sweep.settleWithoutAsking(m_route.sourceIp, m_route.interfaceMac);
        }
        // Listen first, then look, so that nothing slips between the two.
        m_reader.start(nl_socket_get_fd(m_listener.get()),
                       [this](short events) { return takeNotifications(events); });
        // Has to finish before the first ask(): it marks the entries that are not the sweep's own,
        // and ask() relies on those marks to decide what may later be removed.
        lookAtTable(true);
        WideSweepResult result = m_sweep.run([this](uint32_t target) { ask(target); }, stop,
                                             progress, [this] { return room(); });
        // From here on this thread alone uses m_requests, so the removals below cannot mix their
        // netlink exchanges with the reader's.
        m_reader.stop();
        // What is left of the sweep's own entries goes too, when it may remove them.
        std::vector<uint32_t> left;
        {
            const std::lock_guard lock(m_mutex);
            // A copy, because removeEntry takes the mutex itself and erases from m_held, which
            // would upset a loop over the set. Addresses the kernel is still resolving are among
            // them.
            left.assign(m_held.begin(), m_held.end());
        }
        for (const uint32_t address : left) {
            removeEntry(address);
        }
        return result;
    }

    KernelSweepFigures figures() const
    {
        const std::lock_guard lock(m_mutex);
        // m_mayRemove starts out true and changes only on a refusal, so a sweep that never tried a
        // removal also reports removed as true.
        return {m_bound, m_mostHeld, m_mayRemove};
    }

private:
    // Tells the sweep whether another entry fits. Only m_held counts, so entries that were there
    // beforehand take no room; with a bound of 136, the answer is false from 136 held entries
    // until one is erased.
    bool room()
    {
        const std::lock_guard lock(m_mutex);
        return static_cast<int>(m_held.size()) < m_bound;
    }

    void ask(uint32_t target)
    {
        {
            // Counted before the datagram goes out: the notification may reach the reader thread
            // before sendto returns, and take() removes only addresses it finds in m_held. An
            // address with an earlier entry is asked but not counted, so the sweep does not delete
            // that entry.
            const std::lock_guard lock(m_mutex);
            if (!m_existing[target - m_first]) {
                m_held.insert(target);
                m_mostHeld = std::max(m_mostHeld, static_cast<int>(m_held.size()));
            }
        }
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(DiscardPort);
        to.sin_addr.s_addr = htonl(target);
        const char nothing = 0;
        ::sendto(m_datagrams.get(), &nothing, 1, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&to),
                 sizeof to);
    }

    // The caller holds m_mutex.
    bool ours(uint32_t address) const
    {
        return address >= m_first && address <= m_last && m_held.count(address) != 0;
    }

    // An entry of the table, from a notification or a snapshot. before: from the snapshot
    // taken before the first request, whose entries are the user's.
    void take(const Neighbour& entry, bool deleted, bool before)
    {
        // Also keeps the index into m_existing in range; the table holds entries of other
        // interfaces and networks too.
        if (entry.ifindex != m_route.ifindex || entry.address < m_first || entry.address > m_last) {
            return;
        }
        bool remove = false;
        {
            const std::lock_guard lock(m_mutex);
            if (before) {
                m_existing[entry.address - m_first] = true;
            }
            // A deletion only frees the place. It says nothing about the host, so no answer is
            // taken from it.
            if (deleted) {
                m_held.erase(entry.address);
                return;
            }
            // An entry may go once its state is final, whether answered or failed; one still being
            // resolved has to stay, or its answer would be lost. The decision is made under the
            // lock but carried out after it, as removeEntry locks the same mutex, which is not
            // recursive.
            remove = m_mayRemove && ours(entry.address) &&
                     verdictFromState(entry.state) != NeighbourVerdict::Wait;
        }
        const NeighbourVerdict verdict = verdictFromState(entry.state);
        if (verdict == NeighbourVerdict::Answer && entry.mac) {
            // An answer in the first snapshot settles the address before the sweep gets to it;
            // later ones count as replies to its own datagrams.
            if (before) {
                m_sweep.settleWithoutAsking(entry.address, *entry.mac);
            } else {
                m_sweep.takeAnswer(entry.address, *entry.mac);
            }
        }
        if (remove) {
            removeEntry(entry.address);
        }
    }

    // Removes an entry the sweep made; the first refusal (no CAP_NET_ADMIN) leaves the rest
    // to the kernel.
    void removeEntry(uint32_t address)
    {
        {
            const std::lock_guard lock(m_mutex);
            if (!m_mayRemove || !ours(address)) {
                return;
            }
        }
        const ObjectPtr<rtnl_neigh> neighbour(rtnl_neigh_alloc());
        const uint32_t raw4 = htonl(address);
        nl_addr* destination = nl_addr_build(AF_INET, &raw4, 4);
        if (!neighbour || destination == nullptr) {
            // libnl accepts null here, so this covers both failures: no neighbour object or no
            // address.
            nl_addr_put(destination);
            return;
        }
        rtnl_neigh_set_ifindex(neighbour.get(), m_route.ifindex);
        rtnl_neigh_set_family(neighbour.get(), AF_INET);
        rtnl_neigh_set_dst(neighbour.get(), destination);
        // The neighbour object holds its own reference to the address by now; this drops ours.
        nl_addr_put(destination);
        // Waits for the kernel's answer, so the mutex is not held meanwhile and ask() and room()
        // can go on.
        const int result = rtnl_neigh_delete(m_requests.get(), neighbour.get(), 0);
        const std::lock_guard lock(m_mutex);
        if (result == -NLE_PERM) {
            m_mayRemove = false;
        } else if (result == 0 || result == -NLE_OBJ_NOTFOUND) {
            // An entry already gone counts as removed. After any other error the address stays in
            // m_held and keeps its place until a deletion notification or a reread of the table
            // clears it.
            m_held.erase(address);
        }
    }

    // Reads the whole table: at the start to learn the user's entries, later when
    // notifications were lost.
    void lookAtTable(bool before)
    {
        const SocketPtr socket = connectRouteSocket();
        nl_cache* raw = nullptr;
        // A table that cannot be read is passed over: no entry is marked or settled, and m_held
        // stays as it is.
        if (!socket || rtnl_neigh_alloc_cache(socket.get(), &raw) < 0) {
            return;
        }
        const CachePtr table(raw);
        std::unordered_set<uint32_t> present;
        for (nl_object* object = nl_cache_get_first(table.get()); object != nullptr;
             object = nl_cache_get_next(object)) {
            if (const auto entry = describe(reinterpret_cast<rtnl_neigh*>(object))) {
                if (entry->ifindex == m_route.ifindex) {
                    // Only entries on the sweep's interface count as present; the same address on
                    // another interface is a different entry.
                    present.insert(entry->address);
                }
                take(*entry, false, before);
            }
        }
        if (!before) {
            const std::lock_guard lock(m_mutex);
            // The lost notifications may have included deletions. Without this, such addresses
            // would fill places under the bound although their entries are gone.
            std::erase_if(m_held, [&](uint32_t address) { return present.count(address) == 0; });
        }
    }

    // Called by libnl for each valid message while nl_recvmsgs_default runs on the listener.
    // Returns NL_OK even for messages it passes over, so that libnl goes on with the rest of what
    // it received.
    static int onNotification(nl_msg* message, void* context)
    {
        auto* sweep = static_cast<KernelWideSweep*>(context);
        const int type = nlmsg_hdr(message)->nlmsg_type;
        if (type != RTM_NEWNEIGH && type != RTM_DELNEIGH) {
            return NL_OK;
        }
        rtnl_neigh* raw = nullptr;
        if (rtnl_neigh_parse(nlmsg_hdr(message), &raw) < 0 || raw == nullptr) {
            return NL_OK;
        }
        const ObjectPtr<rtnl_neigh> neighbour(raw);
        if (const auto entry = describe(neighbour.get())) {
            sweep->take(*entry, type == RTM_DELNEIGH, false);
        }
        return NL_OK;
    }

    bool takeNotifications(short events)
    {
        if ((events & POLLNVAL) != 0) {
            return false;
        }
        const int result = nl_recvmsgs_default(m_listener.get());
        // libnl reports an overrun receive buffer (ENOBUFS) as NLE_NOMEM.
        if (result == -NLE_NOMEM) {
            lookAtTable(false); // the kernel dropped notifications: read the table instead
        } else if (result < 0 && result != -NLE_AGAIN && result != -NLE_INTR) {
            return false;
        }
        return true;
    }

    const uint32_t m_first;
    const uint32_t m_last;
    const ArpRoute m_route;
    const int m_bound;
    WideSweep m_sweep;
    SocketPtr m_listener;
    SocketPtr m_requests; // the reader's and, after it, the sender's
    FileDescriptor m_datagrams;
    ReaderThread m_reader;

    // Guards the four members below, shared by the thread in run() and the reader's callback.
    // m_sweep is called without it.
    mutable std::mutex m_mutex;
    std::vector<bool> m_existing;        // had an entry before the sweep asked
    std::unordered_set<uint32_t> m_held; // the sweep's own entries still in the table
    int m_mostHeld = 0;
    bool m_mayRemove = true;
};

} // namespace

NeighbourTableLimits readNeighbourTableLimits()
{
    const std::string directory = "/proc/sys/net/ipv4/neigh/default/";
    NeighbourTableLimits limits;
    limits.thresh1 = readNumber(directory + "gc_thresh1", limits.thresh1);
    limits.thresh2 = readNumber(directory + "gc_thresh2", limits.thresh2);
    limits.thresh3 = readNumber(directory + "gc_thresh3", limits.thresh3);
    return limits;
}

int kernelSweepEntryBound(const NeighbourTableLimits& limits)
{
    // With the limits 128, 512 and 1024, a quarter is 128 and collected is min(136, 256) = 136, so
    // the bound is 136. With 128, 4096 and 8192 the quarter wins: 1024. The floor of 8 matters for
    // tiny limits, where a bound of 0 would leave room() false for good.
    const int below = std::min(limits.thresh2, limits.thresh3);
    const int quarter = below / 4;
    const int collected = std::min(limits.thresh1 + 8, below / 2);
    return std::max({quarter, collected, 8});
}

std::optional<WideSweepResult> runKernelWideSweep(uint32_t first, uint32_t last,
                                                  const SweepPlanSettings& settings,
                                                  const std::atomic<bool>& stop,
                                                  const WideSweep::Progress& progress,
                                                  KernelSweepFigures* figures)
{
    const ArpRoute route = wideSweepRoute(first, last);
    // The reversed range is turned away here, before the constructor sizes its flags by last -
    // first.
    if (route.kind != ArpRoute::Kind::OnLink || last < first) {
        return std::nullopt;
    }
    // One datagram an address; the kernel asks it mcast_solicit times retrans_time apart.
    const std::string device = "/proc/sys/net/ipv4/neigh/" + route.interfaceName + "/";
    const int solicit = readNumber(device + "mcast_solicit", 3);
    const int retransmit = readNumber(device + "retrans_time_ms", 1000);
    SweepPlanSettings plan = settings;
    plan.asks = 1;
    // With 3 requests 1000 ms apart this is 3300 ms.
    plan.lastWait = std::chrono::milliseconds(solicit * retransmit) + LateAnswer;
    // The kernel's last request goes out long after the datagram: the whole wait, always.
    plan.leastEndWait = plan.lastWait;
    KernelWideSweep sweep(first, last, route, kernelSweepEntryBound(readNeighbourTableLimits()),
                          plan);
    if (!sweep.open()) {
        return std::nullopt;
    }
    WideSweepResult result = sweep.run(stop, progress);
    if (figures != nullptr) {
        *figures = sweep.figures();
    }
    return result;
}

} // namespace trellion::arp
