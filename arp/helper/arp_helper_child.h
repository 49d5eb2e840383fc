#pragma once

#include "arp/helper/arp_helper_protocol.h"
#include "arp/shared/file_descriptor.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

// trellion-arp-helper as a child of ours: started with an argument list, no shell and an empty
// environment, spoken to over a socket pair that is its stdin and stdout, greeted, and ended and
// reaped within a bounded time whatever it does. The one-address client (arp_helper_resolver.h)
// and the range client (arp_helper_range_sweep.h) both start their helper so.
namespace trellion::arp {

// Why the helper serves no sweep.
enum class HelperUnavailable
{
    Missing,       // no executable file there, or it could not be started
    NotPrivileged, // it started but could not open its packet socket (helperGrant says why)
    Busy,          // it is fine, but as many helpers serve already as may
    NoGreeting,    // no hello in time, or not one of this version's
};

// How long a helper may take to end once its input has closed; it is killed after that. A
// helper ends at once when its stdin closes, so only a broken one is ever killed.
inline constexpr std::chrono::milliseconds HelperEndGrace{500};

class HelperChild;
struct HelperChildStart
{
    std::unique_ptr<HelperChild> child;                 // null when the helper serves no sweep
    HelperUnavailable why = HelperUnavailable::Missing; // then why
};

class HelperChild final
{
public:
    using Clock = std::chrono::steady_clock;

    // Starts the helper at path and waits up to hello for its hello. Nothing when it is missing,
    // cannot be started, says it holds no packet socket or that as many helpers serve already as
    // may, or does not greet with the right magic and version in time.
    static HelperChildStart start(const std::string& path, std::chrono::milliseconds hello);

    // Closes the helper's input and waits for it to end, at most HelperEndGrace before it is
    // killed; then reaps it.
    ~HelperChild();
    HelperChild(const HelperChild&) = delete;
    HelperChild& operator=(const HelperChild&) = delete;

    int socket() const { return m_socket.get(); }
    // The frames read so far. Only one thread at a time reads (the hello, then the client's).
    HelperFrameReader& frames() { return m_frames; }

    // Sends one frame of the protocol whole; false when the helper's end is gone.
    bool send(const std::vector<uint8_t>& frame) const;
    // Reads what is waiting on the socket into frames(); false at the end of the stream or on
    // an error.
    bool receive();
    // Waits until deadline for the next frame; nothing when none came or the stream broke.
    std::optional<HelperFrame> nextFrame(Clock::time_point deadline);

    // Ends the helper at once: one that is no longer trusted. It is reaped when this goes.
    void kill() const;

private:
    HelperChild(pid_t pid, int socket) : m_pid(pid), m_socket(socket) {}
    // Nothing when the helper greets as ready, else why it serves no sweep.
    std::optional<HelperUnavailable> awaitHello(Clock::time_point deadline);

    const pid_t m_pid;
    FileDescriptor m_socket;
    HelperFrameReader m_frames;
};

} // namespace trellion::arp
