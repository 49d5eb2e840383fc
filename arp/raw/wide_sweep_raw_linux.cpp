/*
 * Sweeps an address range over one packet socket: the calling thread sends requests from inside
 * sweep.run, while the reader's handler drains the socket and feeds matching replies into the same
 * sweep. The route supplies the interface, MAC and source address that both build the requests and
 * judge the replies. runRawWideSweep finds the route and opens a socket, then hands both to
 * runWideSweepOnSocket.
 */
#include "arp/raw/arp_packet_io.h"
#include "arp/raw/arp_raw.h"
#include "arp/raw/wide_sweep_raw.h"
#include "arp/shared/arp_route.h"
#include "arp/shared/file_descriptor.h"
#include "arp/shared/reader_thread.h"
#include "arp/shared/wide_sweep.h"

#include <poll.h>
#include <sys/socket.h>

namespace trellion::arp {

std::optional<WideSweepResult> runWideSweepOnSocket(int packetSocket, const ArpRoute& route,
                                                    uint32_t first, uint32_t last,
                                                    const SweepPlanSettings& settings,
                                                    const std::atomic<bool>& stop,
                                                    const WideSweep::Progress& progress)
{
    ReaderThread reader;
    if (packetSocket < 0 || !reader.valid() || route.kind != ArpRoute::Kind::OnLink) {
        return std::nullopt;
    }
    WideSweep sweep(first, last, settings);
    // No reply comes from the wire for our own address, so it is settled from the route before the
    // reader starts.
    if (route.sourceIp >= first && route.sourceIp <= last) {
        sweep.settleWithoutAsking(route.sourceIp, route.interfaceMac);
    }
    reader.start(packetSocket, [&](short events) {
        if ((events & POLLNVAL) != 0) {
            return false;
        }
        // Reading SO_ERROR clears the pending error; left in place, it would wake poll again at
        // once.
        if ((events & POLLERR) != 0) {
            int error = 0;
            socklen_t length = sizeof error;
            ::getsockopt(packetSocket, SOL_SOCKET, SO_ERROR, &error, &length);
        }
        std::optional<ReceivedArpFrame> received;
        while (receiveArpFrame(packetSocket, received)) {
            if (!received || received->ifindex != route.ifindex) {
                continue;
            }
            const ArpFrame& frame = received->frame;
            // The question's target is the frame's own sender, so that comparison holds by itself
            // and the other checks decide.
            if (answersQuestion(frame, {route.interfaceMac, route.sourceIp, frame.senderIp})) {
                sweep.takeAnswer(frame.senderIp, frame.senderMac);
            }
        }
        return true;
    });
    // Every request is the same but for its target; built once, its target changed per send.
    ArpFrame request = makeArpRequest(route.interfaceMac, route.sourceIp, 0);
    WideSweepResult result = sweep.run(
        [&](uint32_t target) {
            request.targetIp = target;
            sendArpBroadcast(packetSocket, encodeArpFrame(request), route.ifindex);
        },
        stop, progress);
    // The handler uses sweep by reference, and reader, declared earlier, is destroyed after it, so
    // the thread must end here.
    reader.stop();
    return result;
}

std::optional<WideSweepResult> runRawWideSweep(uint32_t first, uint32_t last,
                                               const SweepPlanSettings& settings,
                                               const std::atomic<bool>& stop,
                                               const WideSweep::Progress& progress)
{
    const ArpRoute route = wideSweepRoute(first, last);
    if (route.kind != ArpRoute::Kind::OnLink) {
        return std::nullopt;
    }
    const FileDescriptor socket(openArpPacketSocket());
    if (!socket.valid()) {
        return std::nullopt;
    }
    return runWideSweepOnSocket(socket.get(), route, first, last, settings, stop, progress);
}

} // namespace trellion::arp
