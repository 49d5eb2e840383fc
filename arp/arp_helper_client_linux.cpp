// The helper path: questions go to trellion-arp-helper over a socket pair that is its stdin
// and stdout; one thread reads its replies and hands them to the waiting callers.
#include "arp/arp_helper_client.h"

#include "arp/arp_helper_protocol.h"
#include "arp/arp_raw.h"
#include "arp/file_descriptor.h"
#include "arp/reader_thread.h"
#include "platform/write_all.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/capability.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>

namespace trellion::arp {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// How often the reply thread looks at the waiting callers' stop flags, to pass a stop on.
constexpr auto kStopCheckInterval = 20ms;

// Sends one frame of the protocol whole.
bool sendFrame(int socket, const std::vector<uint8_t>& bytes)
{
    return platform::sendAll(
        socket, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// Starts path with stdin and stdout on childEnd; -1 when it cannot be started.
pid_t spawnHelper(const std::string& path, int childEnd)
{
    // Copies made by dup2 do not inherit close-on-exec, so the child keeps its end as stdin and
    // stdout while the original socket pair descriptors close when the helper starts.
    posix_spawn_file_actions_t actions;
    if (::posix_spawn_file_actions_init(&actions) != 0) {
        return -1;
    }
    ::posix_spawn_file_actions_adddup2(&actions, childEnd, STDIN_FILENO);
    ::posix_spawn_file_actions_adddup2(&actions, childEnd, STDOUT_FILENO);
    std::string argument0 = path;
    char* const argv[] = {argument0.data(), nullptr};
    char* const envp[] = {nullptr};
    pid_t child = -1;
    const int failed = ::posix_spawn(&child, path.c_str(), &actions, nullptr, argv, envp);
    ::posix_spawn_file_actions_destroy(&actions);
    return failed == 0 ? child : -1;
}

// Reads what is waiting on socket into frames; false at the end of the stream or on an error.
bool receiveInto(int socket, HelperFrameReader& frames)
{
    // Takes at most 512 bytes per call; the rest of a longer burst stays in the socket and makes
    // the next poll return at once. MSG_DONTWAIT keeps a false wake-up from blocking the caller.
    uint8_t buffer[512];
    const ssize_t length = ::recv(socket, buffer, sizeof buffer, MSG_DONTWAIT);
    if (length < 0) {
        return errno == EINTR || errno == EAGAIN;
    }
    if (length == 0) {
        return false;
    }
    frames.feed(std::span<const uint8_t>(buffer, static_cast<std::size_t>(length)));
    return true;
}

// Waits until deadline for the next frame; nothing when none came or the stream broke.
std::optional<HelperFrame> nextFrame(int socket, HelperFrameReader& frames,
                                     Clock::time_point deadline)
{
    for (;;) {
        // Buffered frames go first: one receive may bring several, and poll does not report bytes
        // that have already left the socket.
        if (std::optional<HelperFrame> frame = frames.next()) {
            return frame;
        }
        // Computed afresh on each pass, so interrupted polls and partial frames cannot stretch the
        // wait. With 2000 ms allowed and a first fragment after 300 ms, the next poll gets about
        // 1700 ms.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (frames.failed() || left <= 0ms) {
            return std::nullopt;
        }
        pollfd watched{socket, POLLIN, 0};
        const int ready = ::poll(&watched, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno != EINTR) {
            return std::nullopt;
        }
        if (ready > 0 && !receiveInto(socket, frames)) {
            return std::nullopt;
        }
    }
}

// Waits for the hello; nothing when the helper is ready, speaks our version and holds its
// packet socket, else why it serves no sweep.
std::optional<HelperUnavailable> awaitHello(int socket, HelperFrameReader& frames,
                                            Clock::time_point deadline)
{
    const std::optional<HelperFrame> frame = nextFrame(socket, frames, deadline);
    const std::optional<HelperHello> hello = frame && frame->type == HelperFrameType::Hello
                                                 ? decodeHelperHello(frame->payload)
                                                 : std::nullopt;
    // A timeout, a broken stream, another frame type, a payload that does not decode and a
    // different version all end here as NoGreeting.
    if (!hello || hello->version != kHelperProtocolVersion) {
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

// A regular executable file at path.
bool executableFile(const std::string& path)
{
    struct stat info
    {};
    return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

// Sends questions from many threads over one socket and matches the replies to them by target.
// m_mutex guards the pending queues, the flags and the count; m_writeMutex keeps frames from
// mixing on the socket. Where both are held, as in sendStop, m_writeMutex is taken first, so it
// must not be taken by code that already holds m_mutex.
class HelperArpResolver final : public ArpResolver
{
public:
    static HelperStart start(const std::string& path, std::unique_ptr<ArpResolver> fallback,
                             ArpHelperTimings timings)
    {
        if (!executableFile(path)) {
            return {nullptr, HelperUnavailable::Missing};
        }
        int ends[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
            return {nullptr, HelperUnavailable::Missing};
        }
        // The parent's copy of ends[1] is closed right after the spawn. If it stayed open, the
        // helper's exit would not show as the end of the stream on ends[0].
        const pid_t child = spawnHelper(path, ends[1]);
        ::close(ends[1]);
        auto resolver = std::unique_ptr<HelperArpResolver>(
            new HelperArpResolver(child, ends[0], std::move(fallback), timings));
        if (child < 0 || !resolver->m_reader.valid()) {
            return {nullptr, HelperUnavailable::Missing}; // the destructor ends and reaps the child
        }
        // The hello is read on the calling thread before the reader starts, so m_frames does not
        // have two users at once.
        if (const std::optional<HelperUnavailable> refused = resolver->readHello()) {
            return {nullptr, *refused};
        }
        HelperArpResolver* helper = resolver.get();
        // Until a stop has been sent the reader wakes every kStopCheckInterval, because a stop
        // flag is a plain atomic that wakes nobody. After that there is no flag left to watch. The
        // callbacks keep the bare object address, which moving the unique_ptr does not change.
        resolver->m_reader.start(
            helper->m_socket.get(), [helper](short events) { return helper->takeEvents(events); },
            [helper] { return helper->stopSent() ? -1ms : kStopCheckInterval; });
        return {std::move(resolver), {}};
    }

    ~HelperArpResolver() override
    {
        {
            // Killing the helper first keeps the waitpid below from waiting on a process that goes
            // on running.
            const std::lock_guard lock(m_mutex);
            breakDownLocked();
        }
        m_reader.stop(); // before anything its handler uses goes
        // A failed spawn leaves m_child at -1, and waitpid on -1 would reap some other child of
        // this process.
        if (m_child > 0) {
            int status = 0;
            while (::waitpid(m_child, &status, 0) < 0 && errno == EINTR) {
            }
        }
    }

    ArpPath path() const override { return ArpPath::Helper; }

    // Queues a Pending, sends the request and sleeps until the reply thread fills it in or the
    // helper is given up. A broken or refusing helper sends the question to m_fallback; NoAnswer
    // and a stop that was already requested give an empty answer directly.
    ArpAnswer resolve(uint32_t target, const std::atomic<bool>& stopRequested) override
    {
        if (stopRequested.load()) {
            return {};
        }
        // Lives on this stack frame while m_pending holds its address, so it must be out of the
        // queue before the method returns: takeReplies removes an answered one, forgetLocked one
        // that was given up.
        Pending pending;
        pending.target = target;
        pending.stopRequested = &stopRequested;
        {
            const std::lock_guard lock(m_mutex);
            if (m_broken || m_stopSent || m_sent >= kHelperRequestLimit) {
                return m_fallback->resolve(target, stopRequested);
            }
            // Registered before the request is sent: a reply that came sooner would find nobody
            // waiting, and takeReplies would end the helper over it.
            ++m_sent;
            m_pending[target].push_back(&pending);
        }
        bool sent = false;
        {
            const std::lock_guard writing(m_writeMutex);
            sent = sendFrame(m_socket.get(), encodeHelperRequest(target));
        }

        std::unique_lock lock(m_mutex);
        if (!sent) {
            breakDownLocked();
        }
        // The reply thread watches stopRequested meanwhile and tells the helper.
        const Clock::time_point deadline = Clock::now() + m_timings.reply;
        // The loop absorbs spurious wake-ups against one fixed deadline. With the default timings
        // that is 800 ms of raw wait plus 1000 ms, so 1.8 s.
        while (!pending.done && !m_broken) {
            if (pending.settled.wait_until(lock, deadline) == std::cv_status::timeout &&
                !pending.done) {
                breakDownLocked(); // a reply it owed us: it is not to be trusted any more
            }
        }
        // Tests done instead of m_broken, so a reply that did arrive counts even if the helper
        // broke down right after it.
        if (!pending.done) {
            forgetLocked(pending);
            lock.unlock();
            return m_fallback->resolve(target, stopRequested);
        }
        lock.unlock();
        switch (pending.reply.result) {
        case ReplyResult::Answered:
            return ArpAnswer{true, pending.reply.mac, 6};
        case ReplyResult::Refused:
            return m_fallback->resolve(target, stopRequested);
        case ReplyResult::NoAnswer:
            break;
        }
        return {};
    }

private:
    // One waiting caller. m_mutex guards done and reply; each caller has its own condition
    // variable, so a reply wakes just the thread it belongs to.
    struct Pending
    {
        uint32_t target = 0;
        const std::atomic<bool>* stopRequested = nullptr;
        bool done = false;
        HelperReply reply{};
        std::condition_variable settled;
    };

    HelperArpResolver(pid_t child, int socket, std::unique_ptr<ArpResolver> fallback,
                      ArpHelperTimings timings)
        : m_child(child), m_socket(socket), m_fallback(std::move(fallback)), m_timings(timings)
    {}

    std::optional<HelperUnavailable> readHello()
    {
        return awaitHello(m_socket.get(), m_frames, Clock::now() + m_timings.hello);
    }

    bool receiveSome() { return receiveInto(m_socket.get(), m_frames); }

    // The reader's handler: passes a stop on, then takes the replies waiting; false (the
    // helper broke down) ends the reader.
    bool takeEvents(short events)
    {
        if ((events & POLLNVAL) == 0) {
            if (stopSeen()) {
                sendStop();
            }
            // Events of 0 is a wake-up for the stop check alone, with nothing to read. A hang-up
            // goes through the read as well, so replies still in the socket are taken before the
            // end of the stream is noticed.
            if (events == 0 || (receiveSome() && takeReplies())) {
                return true;
            }
        }
        const std::lock_guard lock(m_mutex);
        breakDownLocked();
        return false;
    }

    // Hands every complete reply to its caller; false on anything that is not a reply to a
    // question still pending.
    bool takeReplies()
    {
        while (std::optional<HelperFrame> frame = m_frames.next()) {
            const std::optional<HelperReply> reply = frame->type == HelperFrameType::Reply
                                                         ? decodeHelperReply(frame->payload)
                                                         : std::nullopt;
            if (!reply) {
                return false;
            }
            const std::lock_guard lock(m_mutex);
            // Replies are matched by target alone. Two callers asking for the same address queue
            // up under it, and each of the two replies settles the one at the front, which has
            // waited longest.
            const auto waiting = m_pending.find(reply->target);
            if (waiting == m_pending.end() || waiting->second.empty()) {
                return false;
            }
            Pending* pending = waiting->second.front();
            waiting->second.pop_front();
            if (waiting->second.empty()) {
                m_pending.erase(waiting);
            }
            pending->reply = *reply;
            pending->done = true;
            // Notified while m_mutex is still held: once it is released the caller may return, and
            // the Pending with its condition variable would be gone.
            pending->settled.notify_one();
        }
        return !m_frames.failed();
    }

    bool stopSent()
    {
        const std::lock_guard lock(m_mutex);
        return m_stopSent;
    }

    // True the first time a waiting caller's stop flag is found set.
    bool stopSeen()
    {
        const std::lock_guard lock(m_mutex);
        if (m_stopSent) {
            return false;
        }
        for (const auto& [target, queue] : m_pending) {
            for (const Pending* pending : queue) {
                if (pending->stopRequested->load()) {
                    // Set before the stop frame is sent, so it goes out once and later questions
                    // turn to the fallback. One caller's flag is enough to stop the helper for all
                    // of them.
                    m_stopSent = true;
                    return true;
                }
            }
        }
        return false;
    }

    void sendStop()
    {
        const std::lock_guard writing(m_writeMutex);
        if (!sendFrame(m_socket.get(), encodeHelperStop())) {
            const std::lock_guard lock(m_mutex);
            breakDownLocked();
        }
    }

    void forgetLocked(Pending& pending)
    {
        const auto waiting = m_pending.find(pending.target);
        if (waiting == m_pending.end()) {
            return;
        }
        auto& queue = waiting->second;
        // Removes by address and not by target, so other callers waiting for the same target keep
        // their place.
        queue.erase(std::remove(queue.begin(), queue.end(), &pending), queue.end());
        if (queue.empty()) {
            m_pending.erase(waiting);
        }
    }

    // The helper is not used again: it is ended, and every waiting caller turns to the fallback.
    void breakDownLocked()
    {
        // Only the first call kills; later ones find m_broken set. The child is not reaped before
        // the destructor, so its process number cannot have passed to another process by then.
        if (!m_broken && m_child > 0) {
            ::kill(m_child, SIGKILL);
        }
        m_broken = true;
        // The entries stay queued here; the woken callers take out their own through forgetLocked.
        for (const auto& [target, queue] : m_pending) {
            for (Pending* pending : queue) {
                pending->settled.notify_one();
            }
        }
    }

    const pid_t m_child;
    FileDescriptor m_socket;
    const std::unique_ptr<ArpResolver> m_fallback;
    const ArpHelperTimings m_timings;
    HelperFrameReader m_frames; // the hello reader, then the reply thread only
    // Its handler uses the mutexes and m_pending, which are declared below and therefore destroyed
    // earlier. The explicit stop in the destructor is needed for that reason.
    ReaderThread m_reader;

    std::mutex m_writeMutex;
    std::mutex m_mutex;
    bool m_broken = false;
    bool m_stopSent = false;
    // Questions ever handed to the helper. It does not go down when they are answered, and from
    // kHelperRequestLimit on new ones go to the fallback.
    int m_sent = 0;
    std::unordered_map<uint32_t, std::deque<Pending*>> m_pending;
};

// Waits for a helper to end, however long it takes; it ends at once when its stdin closes.
void reap(pid_t child)
{
    int status = 0;
    while (child > 0 && ::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
}

std::string programDirectory()
{
    char path[4096];
    // readlink adds no terminating zero, so the string is built from the returned length.
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) {
        return {};
    }
    const std::string program(path, static_cast<std::size_t>(length));
    const std::size_t slash = program.rfind('/');
    return slash == std::string::npos ? std::string{} : program.substr(0, slash);
}

} // namespace

HelperStart startHelperArpResolver(const std::string& helperPath,
                                   std::unique_ptr<ArpResolver> fallback, ArpHelperTimings timings)
{
    // Without a fallback, refused questions would have nowhere to go, so the helper is not even
    // started.
    if (!fallback) {
        return {nullptr, HelperUnavailable::Missing};
    }
    return HelperArpResolver::start(helperPath, std::move(fallback), timings);
}

std::unique_ptr<ArpResolver> makeHelperArpResolver(const std::string& helperPath,
                                                   std::unique_ptr<ArpResolver> fallback,
                                                   ArpHelperTimings timings)
{
    return startHelperArpResolver(helperPath, std::move(fallback), timings).resolver;
}

// Starts the helper as HelperArpResolver does but without a reader thread, since run reads the
// frames on its caller's thread. On a refusal the sweep object goes at the return, which closes
// the socket and reaps the child.
HelperRangeStart HelperRangeSweep::start(const std::string& helperPath,
                                         std::chrono::milliseconds hello)
{
    if (!executableFile(helperPath)) {
        return {nullptr, HelperUnavailable::Missing};
    }
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        return {nullptr, HelperUnavailable::Missing};
    }
    const pid_t child = spawnHelper(helperPath, ends[1]);
    ::close(ends[1]);
    std::unique_ptr<HelperRangeSweep> sweep(new HelperRangeSweep(child, ends[0]));
    if (child < 0) {
        return {nullptr, HelperUnavailable::Missing};
    }
    if (const std::optional<HelperUnavailable> refused =
            awaitHello(sweep->m_socket.get(), *sweep->m_frames, Clock::now() + hello)) {
        return {nullptr, *refused};
    }
    return {std::move(sweep), {}};
}

HelperRangeSweep::HelperRangeSweep(pid_t child, int socket)
    : m_child(child), m_socket(socket), m_frames(std::make_unique<HelperFrameReader>())
{}

HelperRangeSweep::~HelperRangeSweep()
{
    // The socket has to close before the wait: in the other order the helper would still wait for
    // input while this side waits for its end.
    m_socket = FileDescriptor(); // the helper sees the end of its input and ends
    reap(m_child);
}

// Sends one sweep request, then reads frames until SweepEnd. The hosts are collected in a local
// result that moves into outcome only on a Done verdict, so a helper that breaks off midway leaves
// no partial list.
HelperRangeOutcome HelperRangeSweep::run(uint32_t first, uint32_t last,
                                         const SweepPlanSettings& settings,
                                         const std::string& interfaceName,
                                         const std::atomic<bool>& stop,
                                         const WideSweep::Progress& progress)
{
    HelperRangeOutcome outcome;
    const HelperSweepRequest request{first, last, static_cast<uint16_t>(settings.rate),
                                     interfaceName};
    if (!sendFrame(m_socket.get(), encodeHelperSweep(request))) {
        return outcome;
    }
    WideSweepResult result;
    bool stopSent = false;
    for (;;) {
        // The flag is looked at once per frame, so a stop goes out after the next progress report
        // or reply has woken the loop. Reading then goes on until the helper ends the sweep.
        if (stop.load() && !stopSent) {
            stopSent = sendFrame(m_socket.get(), encodeHelperStop());
        }
        // The helper reports progress ten times a second: a long silence is a helper gone wrong.
        const std::optional<HelperFrame> frame =
            nextFrame(m_socket.get(), *m_frames, Clock::now() + kHelperSilenceLimit);
        if (!frame) {
            return outcome;
        }
        switch (frame->type) {
        case HelperFrameType::Progress:
            if (const auto report = decodeHelperProgress(frame->payload)) {
                if (progress) {
                    progress({static_cast<int>(report->asked), static_cast<int>(report->found), 0,
                              std::chrono::milliseconds(report->millisecondsLeft)});
                }
                continue;
            }
            return outcome;
        case HelperFrameType::Reply: {
            const std::optional<HelperReply> reply = decodeHelperReply(frame->payload);
            // A sweep reports only hosts that answered, so another result, or an address outside
            // first to last, ends the run without a result.
            if (!reply || reply->result != ReplyResult::Answered || reply->target < first ||
                reply->target > last) {
                return outcome;
            }
            result.hosts.push_back({reply->target, reply->mac});
            continue;
        }
        case HelperFrameType::SweepEnd: {
            const std::optional<HelperSweepEnd> end = decodeHelperSweepEnd(frame->payload);
            if (!end) {
                return outcome;
            }
            outcome.verdict = end->verdict;
            if (end->verdict == HelperSweepVerdict::Done) {
                result.requests = end->requests;
                // Replies are appended as they arrive, so the hosts are put in address order here.
                std::sort(result.hosts.begin(), result.hosts.end(),
                          [](const WideSweepHost& a, const WideSweepHost& b) {
                              return a.address < b.address;
                          });
                outcome.result = std::move(result);
            }
            return outcome;
        }
        default:
            return outcome;
        }
    }
}

HelperGrant helperGrant(const std::string& helperPath)
{
    // The kernel ignores file capabilities on a file system mounted nosuid, granted or not.
    struct statvfs volume
    {};
    if (::statvfs(helperPath.c_str(), &volume) == 0 && (volume.f_flag & ST_NOSUID) != 0) {
        return HelperGrant::NosuidMount;
    }
    // A null result covers a file without capabilities as well as one whose capabilities could not
    // be read; both count as NotGranted.
    cap_t granted = ::cap_get_file(helperPath.c_str());
    if (granted == nullptr) {
        return HelperGrant::NotGranted;
    }
    cap_flag_value_t permitted = CAP_CLEAR;
    cap_flag_value_t effective = CAP_CLEAR;
    // Both flags are required, matching cap_net_raw+ep: a capability that is permitted but not
    // effective is not active when the helper starts.
    const bool read = ::cap_get_flag(granted, CAP_NET_RAW, CAP_PERMITTED, &permitted) == 0 &&
                      ::cap_get_flag(granted, CAP_NET_RAW, CAP_EFFECTIVE, &effective) == 0;
    ::cap_free(granted);
    return read && permitted == CAP_SET && effective == CAP_SET ? HelperGrant::GrantedButWithheld
                                                                : HelperGrant::NotGranted;
}

// The paths are left unnormalised: for /opt/t/bin the second candidate is
// /opt/t/bin/../libexec/trellion/trellion-arp-helper, which the file system resolves when it is
// looked up.
std::vector<std::string> arpHelperCandidates(const std::string& programDir)
{
    const std::string name = kArpHelperName;
    return {programDir + "/" + name, programDir + "/../libexec/trellion/" + name,
            programDir + "/../arp/helper/" + name};
}

std::string findArpHelper()
{
    const std::string directory = programDirectory();
    if (directory.empty()) {
        return {};
    }
    for (const std::string& candidate : arpHelperCandidates(directory)) {
        struct stat info
        {};
        if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
            ::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return {};
}

} // namespace trellion::arp
