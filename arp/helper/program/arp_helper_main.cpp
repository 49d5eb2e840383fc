// trellion-arp-helper: the only part of Trellion that may hold CAP_NET_RAW (a file capability
// given once with setcap). It opens its packet socket, gives up every capability, and then
// does nothing but answer Trellion's ARP questions on stdin/stdout
// (arp/helper/arp_helper_protocol.h): either one sweep of one /24 on one interface, every address
// once, or one sweep of a range of at most a /16 inside one on-link network of the interface it
// names, each address at most twice at a bounded rate, on the raw path's wide-sweep
// engine (arp/helper/program/arp_helper_bounds.h); only while it holds one of the few slots of its
// user and of the machine (arp/helper/program/arp_helper_slots.h), and no longer than its sweep
// needs. Any user may start it with any input, so these bounds are what keeps it from being a way
// to flood the network.
//
// It links no library that runs start-up code on the caller's environment or files (no netlink
// library: routes come over plain rtnetlink), and it empties its environment first thing.
#include "arp/helper/arp_helper_protocol.h"
#include "arp/helper/program/arp_helper_bounds.h"
#include "arp/helper/program/arp_helper_slots.h"
#include "arp/raw/arp_raw.h"
#include "arp/raw/wide_sweep_raw.h"
#include "arp/shared/arp_resolver.h"
#include "arp/shared/arp_route.h"
#include "arp/shared/file_descriptor.h"
#include "arp/shared/wide_sweep.h"
#include "platform/write_all.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <ifaddrs.h>
#include <mutex>
#include <optional>
#include <poll.h>
#include <string_view>
#include <sys/capability.h>
#include <sys/prctl.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace trellion::arp;
using namespace trellion::platform;

// The helper is not dumpable (it started with a file capability), so the leak checker of a
// sanitizer build cannot attach to it; it keeps nothing worth checking anyway.
extern "C" int __lsan_is_turned_off()
{
    return 1;
}

namespace {

// Leaves the process with no capability in any set, and no way to gain one again by exec.
bool dropAllCapabilities()
{
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
        return false;
    }
    cap_t none = ::cap_init();
    if (none == nullptr) {
        return false;
    }
    bool dropped = ::cap_set_proc(none) == 0 && ::cap_reset_ambient() == 0;
    if (cap_t now = ::cap_get_proc()) {
        dropped = dropped && ::cap_compare(now, none) == 0;
        ::cap_free(now);
    } else {
        dropped = false;
    }
    ::cap_free(none);
    return dropped;
}

class ReplyWriter
{
public:
    // False once Trellion's end is gone.
    bool write(const std::vector<uint8_t>& frame)
    {
        const std::lock_guard lock(m_mutex);
        return writeAll(STDOUT_FILENO, std::string_view(reinterpret_cast<const char*>(frame.data()),
                                                        frame.size()));
    }

private:
    std::mutex m_mutex;
};

using Clock = std::chrono::steady_clock;

// Waits for input until deadline; false when the deadline came first or stdin failed.
bool waitForInput(Clock::time_point deadline)
{
    for (;;) {
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            return false;
        }
        pollfd input{STDIN_FILENO, POLLIN, 0};
        const int ready = ::poll(&input, 1, static_cast<int>(std::min<long long>(left, 1000)));
        if (ready > 0) {
            return true;
        }
        if (ready < 0 && errno != EINTR) {
            return false;
        }
    }
}

// Every IPv4 network of every interface, as getifaddrs lists them.
std::vector<InterfaceNetwork> interfaceNetworks()
{
    std::vector<InterfaceNetwork> networks;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) {
        return networks;
    }
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_addr == nullptr || entry->ifa_netmask == nullptr ||
            entry->ifa_addr->sa_family != AF_INET || entry->ifa_name == nullptr) {
            continue;
        }
        const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
        const auto* mask = reinterpret_cast<const sockaddr_in*>(entry->ifa_netmask);
        networks.push_back({entry->ifa_name, ntohl(address->sin_addr.s_addr),
                            __builtin_popcount(ntohl(mask->sin_addr.s_addr))});
    }
    ::freeifaddrs(list);
    return networks;
}

// How long a sweep of count addresses at rate may take: every address asked the most times,
// and the last answer's wait, twice over, for a busy machine's sender falls behind its
// schedule. The rate, not this, bounds what the helper sends; this ends a helper whose caller
// no longer reads.
Clock::duration longestSweep(uint32_t count, int rate)
{
    const SweepPlanSettings plan;
    const auto requests = static_cast<long long>(count) * plan.asks;
    return 2 * (std::chrono::milliseconds(requests * 1000 / std::max(rate, 1)) + plan.lastWait) +
           HelperLinger;
}

// Runs an admitted sweep of a range on the packet socket and reports it: progress while it
// runs, then a reply for every host found, then its end.
void runRangeSweep(int packetSocket, const HelperSweepRequest& request, const ArpRoute& route,
                   ReplyWriter& writer, std::atomic<bool>& stop)
{
    SweepPlanSettings settings;
    settings.rate = request.rate;
    const std::optional<WideSweepResult> result = runWideSweepOnSocket(
        packetSocket, route, request.first, request.last, settings, stop,
        [&](const WideSweepProgress& progress) {
            const HelperSweepProgress report{
                static_cast<uint32_t>(progress.asked), static_cast<uint32_t>(progress.found),
                static_cast<uint32_t>(std::max<long long>(progress.timeLeft.count(), 0))};
            if (!writer.write(encodeHelperProgress(report))) {
                stop = true; // Trellion is gone: send nothing more
            }
        });
    if (result) {
        for (const WideSweepHost& host : result->hosts) {
            writer.write(encodeHelperReply({host.address, ReplyResult::Answered, host.mac}));
        }
    }
    writer.write(encodeHelperSweepEnd(
        {HelperSweepVerdict::Done, result ? static_cast<uint32_t>(result->requests) : 0}));
}

void serve(FileDescriptor packetSocket)
{
    ReplyWriter writer;
    std::atomic<bool> stop{false};
    std::vector<std::thread> askers;
    std::thread rangeSweeper;
    std::unique_ptr<RawArpResolver> resolver;
    HelperFrameReader frames;
    HelperSweep sweep;
    Clock::time_point lifeEnd = Clock::now() + HelperLifetime;
    Clock::time_point lingerEnd = Clock::now() + HelperLinger;
    bool reading = true;
    while (reading && waitForInput(std::min(lingerEnd, lifeEnd))) {
        uint8_t buffer[512];
        const ssize_t length = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (length < 0 && errno == EINTR) {
            continue;
        }
        if (length <= 0) {
            break;
        }
        frames.feed(std::span<const uint8_t>(buffer, static_cast<std::size_t>(length)));
        while (std::optional<HelperFrame> frame = frames.next()) {
            if (frame->type == HelperFrameType::Stop && decodeHelperStop(frame->payload)) {
                stop = true;
                continue;
            }
            if (frame->type == HelperFrameType::Sweep) {
                const std::optional<HelperSweepRequest> request = decodeHelperSweep(frame->payload);
                if (!request) {
                    reading = false;
                    break;
                }
                // One sweep per helper, and none beside the requests of the window's sweep.
                HelperSweepVerdict verdict = HelperSweepVerdict::AlreadyServing;
                ArpRoute route;
                if (!stop.load() && askers.empty() && !rangeSweeper.joinable() &&
                    packetSocket.valid()) {
                    route = wideSweepRoute(request->first, request->last);
                    verdict = judgeHelperSweep(*request, route, interfaceNetworks());
                }
                if (verdict != HelperSweepVerdict::Done) {
                    writer.write(encodeHelperSweepEnd({verdict, 0}));
                    continue;
                }
                lifeEnd =
                    Clock::now() + longestSweep(request->last - request->first + 1, request->rate);
                lingerEnd = lifeEnd;
                rangeSweeper =
                    std::thread([&writer, &stop, socket = packetSocket.get(), request = *request,
                                 route] { runRangeSweep(socket, request, route, writer, stop); });
                continue;
            }
            const std::optional<uint32_t> target = frame->type == HelperFrameType::Request
                                                       ? decodeHelperRequest(frame->payload)
                                                       : std::nullopt;
            if (!target) {
                reading = false; // not our protocol: read nothing more
                break;
            }
            if (!resolver && !rangeSweeper.joinable()) {
                resolver = makeRawArpResolver(packetSocket.release());
            }
            std::optional<ArpRoute> route;
            if (resolver && !stop.load() &&
                askers.size() < static_cast<std::size_t>(HelperRequestLimit)) {
                route = findArpRoute(*target);
            }
            if (!route || !sweep.admit(*target, *route)) {
                writer.write(encodeHelperReply({*target, ReplyResult::Refused, {}}));
                continue;
            }
            lingerEnd = Clock::now() + HelperLinger;
            askers.emplace_back([&resolver, &writer, &stop, address = *target, on = *route] {
                const ArpAnswer answer = resolver->resolveOnRoute(address, on, stop);
                HelperReply reply{address, ReplyResult::NoAnswer, {}};
                if (answer.ok) {
                    reply.result = ReplyResult::Answered;
                    reply.mac = answer.mac;
                }
                writer.write(encodeHelperReply(reply));
            });
        }
        if (frames.failed()) {
            break;
        }
    }
    // Trellion is gone, broke the protocol, or the helper's time is up: no further request
    // goes out, and the process ends once the questions in flight have had their wait.
    stop = true;
    for (std::thread& asker : askers) {
        asker.join();
    }
    if (rangeSweeper.joinable()) {
        rangeSweeper.join();
    }
}

} // namespace

int main()
{
    // Nothing the caller put in the environment is looked at from here on.
    ::clearenv();
    // A write to a Trellion that has gone must end in an error, not a signal.
    std::signal(SIGPIPE, SIG_IGN);
    FileDescriptor packetSocket(openArpPacketSocket());
    const bool dropped = dropAllCapabilities();
    std::optional<HelperSlots> slots;
    HelperStatus status = HelperStatus::NotPrivileged;
    if (packetSocket.valid() && dropped) {
        slots = HelperSlots::take(::getuid());
        status = slots ? HelperStatus::Ready : HelperStatus::Busy;
    }
    if (status != HelperStatus::Ready) {
        packetSocket = FileDescriptor();
    }
    const std::vector<uint8_t> greeting =
        encodeHelperHello(HelperHello{HelperProtocolVersion, status});
    if (!writeAll(STDOUT_FILENO, std::string_view(reinterpret_cast<const char*>(greeting.data()),
                                                  greeting.size()))) {
        return 1;
    }
    if (status == HelperStatus::Ready) {
        serve(std::move(packetSocket));
    }
    return 0;
}
