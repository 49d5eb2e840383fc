/*
 * Starts the helper program on one end of a socket pair, checks its greeting, exchanges frames
 * with it and makes sure it is reaped. The socket's lifetime controls the helper's: closing our
 * end is the request to end, and a kill follows only when the grace period runs out. Reading goes
 * from poll through receive into m_frames, from which nextFrame takes whole frames, so the hello
 * and later traffic share one buffer and bytes that arrive early are kept.
 */
#include "arp/helper/arp_helper_child.h"

#include "arp/helper/arp_helper_install.h"
#include "platform/write_all.h"

#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace trellion::arp {
namespace {

using namespace std::chrono_literals;

// Starts path with stdin and stdout on childEnd; -1 when it cannot be started.
pid_t spawnHelper(const std::string& path, int childEnd)
{
    posix_spawn_file_actions_t actions;
    if (::posix_spawn_file_actions_init(&actions) != 0) {
        return -1;
    }
    ::posix_spawn_file_actions_adddup2(&actions, childEnd, STDIN_FILENO);
    ::posix_spawn_file_actions_adddup2(&actions, childEnd, STDOUT_FILENO);
    // The argument list needs writable characters, so the path is copied into a string that
    // outlives the spawn call.
    std::string argument0 = path;
    char* const argv[] = {argument0.data(), nullptr};
    char* const envp[] = {nullptr};
    pid_t child = -1;
    // posix_spawn returns the error number itself and does not use -1, hence the comparison with
    // 0.
    const int failed = ::posix_spawn(&child, path.c_str(), &actions, nullptr, argv, envp);
    ::posix_spawn_file_actions_destroy(&actions);
    return failed == 0 ? child : -1;
}

// True once child has ended and is reaped, waiting at most grace for it.
bool reapedWithin(pid_t child, std::chrono::milliseconds grace)
{
    const auto deadline = HelperChild::Clock::now() + grace;
    auto pause = 1ms;
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(child, &status, WNOHANG);
        // An error other than an interruption means there is no such child left to wait for, so it
        // counts as ended; otherwise the loop would poll in vain until the deadline.
        if (done == child || (done < 0 && errno != EINTR)) {
            return true;
        }
        const auto now = HelperChild::Clock::now();
        if (now >= deadline) {
            return false;
        }
        // The pauses grow 1, 2, 4, 8, 16 and then 20 ms, so a helper that ends promptly costs
        // little waiting. The last pause is cut to the time left.
        std::this_thread::sleep_for(std::min<HelperChild::Clock::duration>(pause, deadline - now));
        pause = std::min(pause * 2, 20ms);
    }
}

} // namespace

HelperChildStart HelperChild::start(const std::string& path, std::chrono::milliseconds hello)
{
    if (!executableFile(path)) {
        return {nullptr, HelperUnavailable::Missing};
    }
    int ends[2];
    // Close-on-exec keeps our end out of the helper. If it inherited a copy, closing ours would
    // not end its input, and it would run on until killed.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        return {nullptr, HelperUnavailable::Missing};
    }
    // Our copy of the child's end is closed right after this, so that the helper's death shows up
    // as the end of the stream.
    const pid_t pid = spawnHelper(path, ends[1]);
    ::close(ends[1]);
    // The object takes over our end before pid is checked, so the failure return below closes it
    // too.
    std::unique_ptr<HelperChild> child(new HelperChild(pid, ends[0]));
    if (pid < 0) {
        return {nullptr, HelperUnavailable::Missing};
    }
    if (const std::optional<HelperUnavailable> refused = child->awaitHello(Clock::now() + hello)) {
        return {nullptr, *refused}; // the destructor ends and reaps the child
    }
    // The empty braces make why read as Missing even on success, so callers must test child first.
    return {std::move(child), {}};
}

HelperChild::~HelperChild()
{
    m_socket = FileDescriptor(); // the helper sees the end of its input and ends
    // A failed spawn leaves m_pid at -1, and waitpid would take that to mean any child of this
    // process.
    if (m_pid > 0 && !reapedWithin(m_pid, HelperEndGrace)) {
        kill();
        int status = 0;
        // SIGKILL cannot be caught or ignored, so this wait has no time limit; it repeats only
        // when a signal interrupts it.
        while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
}

bool HelperChild::send(const std::vector<uint8_t>& frame) const
{
    return platform::sendAll(
        m_socket.get(),
        std::string_view(reinterpret_cast<const char*>(frame.data()), frame.size()));
}

bool HelperChild::receive()
{
    uint8_t buffer[512];
    // One call takes at most 512 bytes and does not block. What remains stays in the socket, and
    // the next poll reports it again.
    const ssize_t length = ::recv(m_socket.get(), buffer, sizeof buffer, MSG_DONTWAIT);
    if (length < 0) {
        return errno == EINTR || errno == EAGAIN;
    }
    if (length == 0) {
        return false;
    }
    m_frames.feed(std::span<const uint8_t>(buffer, static_cast<std::size_t>(length)));
    return true;
}

std::optional<HelperFrame> HelperChild::nextFrame(Clock::time_point deadline)
{
    for (;;) {
        // Buffered frames come before the deadline test, because one read can bring in several; a
        // frame already here is returned even when time is up.
        if (std::optional<HelperFrame> frame = m_frames.next()) {
            return frame;
        }
        // The cast drops fractions, so less than one millisecond left counts as none.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (m_frames.failed() || left <= 0ms) {
            return std::nullopt;
        }
        pollfd watched{m_socket.get(), POLLIN, 0};
        const int ready = ::poll(&watched, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno != EINTR) {
            return std::nullopt;
        }
        if (ready > 0 && !receive()) {
            return std::nullopt;
        }
    }
}

void HelperChild::kill() const
{
    // Without this test a pid of -1 would send the signal to every process this one may signal.
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
    }
}

std::optional<HelperUnavailable> HelperChild::awaitHello(Clock::time_point deadline)
{
    const std::optional<HelperFrame> frame = nextFrame(deadline);
    const std::optional<HelperHello> hello = frame && frame->type == HelperFrameType::Hello
                                                 ? decodeHelperHello(frame->payload)
                                                 : std::nullopt;
    // The hello must be the very first frame; a frame of another type is not skipped but counts as
    // no greeting.
    if (!hello || hello->version != HelperProtocolVersion) {
        return HelperUnavailable::NoGreeting;
    }
    switch (hello->status) {
    case HelperStatus::Ready:
        return std::nullopt;
    case HelperStatus::NotPrivileged:
        return HelperUnavailable::NotPrivileged;
    case HelperStatus::Busy:
        return HelperUnavailable::Busy;
    }
    return HelperUnavailable::NoGreeting;
}

} // namespace trellion::arp
