// trellion-arp-helper: the only part of Trellion that may hold CAP_NET_RAW (a file capability
// given once with setcap). It opens its packet socket, gives up every capability, and then
// does nothing but answer Trellion's ARP questions on stdin/stdout
// (platform/arp_helper_protocol.h): addresses on a local subnet only, at most
// kHelperRequestLimit of them, each asked with the raw path's own checks and timings.
#include "arp/arp.h"
#include "arp/arp_helper_protocol.h"
#include "arp/arp_raw.h"
#include "platform/write_all.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <mutex>
#include <string_view>
#include <sys/capability.h>
#include <sys/prctl.h>
#include <thread>
#include <unistd.h>
#include <vector>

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

void serve(ArpResolver& resolver)
{
    ReplyWriter writer;
    std::atomic<bool> stop{false};
    std::vector<std::thread> askers;
    HelperFrameReader frames;
    bool reading = true;
    while (reading) {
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
            const std::optional<uint32_t> target = frame->type == HelperFrameType::Request
                                                       ? decodeHelperRequest(frame->payload)
                                                       : std::nullopt;
            if (!target) {
                reading = false; // not our protocol: read nothing more
                break;
            }
            if (stop.load() || askers.size() >= static_cast<std::size_t>(kHelperRequestLimit)) {
                writer.write(encodeHelperReply({*target, ReplyResult::Refused, {}}));
                continue;
            }
            askers.emplace_back([&resolver, &writer, &stop, address = *target] {
                const ArpAnswer answer = resolver.resolve(address, stop);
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
    // Trellion is gone or broke the protocol: no further request goes out.
    stop = true;
    for (std::thread& asker : askers) {
        asker.join();
    }
}

} // namespace

int main()
{
    // A write to a Trellion that has gone must end in an error, not a signal.
    std::signal(SIGPIPE, SIG_IGN);
    const int packetSocket = openArpPacketSocket();
    const bool dropped = dropAllCapabilities();
    std::unique_ptr<ArpResolver> resolver;
    if (packetSocket >= 0 && dropped) {
        resolver = makeRawArpResolver(packetSocket);
    } else if (packetSocket >= 0) {
        ::close(packetSocket);
    }
    const HelperHello hello{kHelperProtocolVersion,
                            resolver ? HelperStatus::Ready : HelperStatus::NotPrivileged};
    const std::vector<uint8_t> greeting = encodeHelperHello(hello);
    if (!writeAll(STDOUT_FILENO, std::string_view(reinterpret_cast<const char*>(greeting.data()),
                                                  greeting.size())) ||
        !resolver) {
        return resolver ? 1 : 0;
    }
    serve(*resolver);
    return 0;
}
