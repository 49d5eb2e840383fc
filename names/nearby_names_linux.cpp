/*
 * Asks one host for its mDNS and NetBIOS names over two connected, non-blocking UDP sockets. The
 * constructor sends the questions; collect() then polls the sources not yet done, asks them again
 * at two set times, and hands each readable socket to read(), which takes datagrams until one is
 * our answer. All times count from m_sent, taken before the questions leave, so whatever the
 * caller does before collect() uses up the same bound.
 */
#include "names/nearby_names.h"

#include "names/dns_message.h"
#include "names/netbios_message.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <random>
#include <sys/socket.h>
#include <unistd.h>

namespace trellion::names {
namespace {

using Clock = std::chrono::steady_clock;

// A datagram socket connected to the host's port: only its answers arrive, and an ICMP
// "port unreachable" comes back as ECONNREFUSED.
int connectedSocket(std::uint32_t address, std::uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        return -1;
    }
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port);
    peer.sin_addr.s_addr = htonl(address);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

std::uint16_t randomId()
{
    std::random_device device;
    return static_cast<std::uint16_t>(device() & 0xFFFF);
}

} // namespace

NearbyNameQuery::NearbyNameQuery(std::uint32_t address, const NearbyNameSettings& settings)
    : m_address(address), m_settings(settings), m_sent(settings.now())
{
    // A source that is switched off counts as done from the start: collect() neither polls it nor
    // waits for it, and its socket stays -1.
    m_mdns.done = !settings.mdns;
    m_netbios.done = !settings.netbios;
    if (settings.mdns) {
        m_mdns.socket = connectedSocket(address, settings.mdnsPort);
        m_mdns.id = randomId();
        ask(m_mdns, true);
    }
    if (settings.netbios) {
        m_netbios.socket = connectedSocket(address, settings.netbiosPort);
        m_netbios.id = randomId();
        ask(m_netbios, false);
    }
}

NearbyNameQuery::~NearbyNameQuery()
{
    for (const int fd : {m_mdns.socket, m_netbios.socket}) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
}

void NearbyNameQuery::ask(Source& source, bool mdns)
{
    // No socket could be made or connected. Marking the source done keeps the -1 out of poll,
    // which would ignore it and wait out the whole bound.
    if (source.socket < 0) {
        source.done = true;
        return;
    }
    const std::vector<std::uint8_t> question =
        mdns ? buildReversePtrQuery(m_address, source.id) : buildNodeStatusRequest(source.id);
    // Other send errors leave the source open, since a later resend may still get through.
    if (::send(source.socket, question.data(), question.size(), MSG_NOSIGNAL) < 0 &&
        errno == ECONNREFUSED) {
        source.done = true; // the refusal of the first question arrived before the second
    }
}

// True means the source is finished, by a name or by an error that ends it; false means it stays
// open. The first datagram is taken even past the end, which gives collect() its last look.
bool NearbyNameQuery::read(Source& source, bool mdns, NearbyNames& names, Clock::time_point end)
{
    std::uint8_t buffer[1500];
    for (bool first = true;; first = false) {
        if (!first && m_settings.now() >= end) {
            return false; // the rest of the queue gets only the last look
        }
        const ssize_t length = ::recv(source.socket, buffer, sizeof buffer, 0);
        if (length < 0) {
            if (errno == EINTR) {
                continue;
            }
            // EAGAIN: nothing more for now. Anything else (ECONNREFUSED: no such service
            // there, or an unreachable host) ends this source.
            return errno != EAGAIN && errno != EWOULDBLOCK;
        }
        const std::span<const std::uint8_t> message(buffer, static_cast<std::size_t>(length));
        std::optional<std::string> name = mdns ? readReversePtrAnswer(message, m_address, source.id)
                                               : readNodeStatusName(message, source.id);
        if (name) {
            (mdns ? names.mdns : names.netbios) = std::move(name);
            return true;
        }
        // Not an answer to our question (another id, a damaged message): keep waiting.
    }
}

NearbyNames NearbyNameQuery::collect()
{
    NearbyNames names;
    const std::pair<Source*, bool> sources[] = {{&m_mdns, true}, {&m_netbios, false}};
    const Clock::time_point resendTimes[] = {m_sent + m_settings.resend,
                                             m_sent + m_settings.resendAgain};
    std::size_t resends = 0;
    const Clock::time_point end = m_sent + m_settings.wait;
    for (;;) {
        const Clock::time_point now = m_settings.now();
        if (m_mdns.done && m_netbios.done) {
            return names;
        }
        if (now >= end) {
            // What arrived in time may not have been read yet when this thread was kept from
            // running: one datagram per source, whatever the queue holds.
            for (const auto& [source, mdns] : sources) {
                if (!source->done) {
                    read(*source, mdns, names, end);
                }
            }
            return names;
        }
        // With the default settings the resends fall 150 and 600 ms after m_sent. Each pass sends
        // one round: a thread that first gets here at 700 ms sends both, one pass after the other.
        // The id stays the same, so a late answer to an earlier question still counts.
        if (resends < std::size(resendTimes) && now >= resendTimes[resends]) {
            ++resends;
            for (const auto& [source, mdns] : sources) {
                if (!source->done) {
                    ask(*source, mdns);
                }
            }
            continue;
        }
        // Only open sources are entered, packed from index 0, so the three arrays share an index
        // that need not match the one in sources.
        pollfd watched[2];
        Source* open[2];
        bool kinds[2];
        nfds_t count = 0;
        for (const auto& [source, mdns] : sources) {
            if (!source->done) {
                watched[count] = pollfd{source->socket, POLLIN, 0};
                open[count] = source;
                kinds[count] = mdns;
                ++count;
            }
        }
        const Clock::time_point until =
            resends < std::size(resendTimes) ? std::min(end, resendTimes[resends]) : end;
        // Rounded up: 0.4 ms left becomes 1 ms. Rounded down it would be 0, and the loop would
        // spin until the moment came.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - now);
        const int ready = ::poll(watched, count, static_cast<int>(left.count()));
        if (ready < 0 && errno != EINTR) {
            return names;
        }
        for (nfds_t i = 0; ready > 0 && i < count; ++i) {
            // Any event counts, not just POLLIN: a refusal shows as POLLERR, and the recv in
            // read() fetches it and ends the source.
            if (watched[i].revents != 0 && read(*open[i], kinds[i], names, end)) {
                open[i]->done = true;
            }
        }
    }
}

} // namespace trellion::names
