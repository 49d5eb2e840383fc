/*
 * Passes bytes between this process's D-Bus library and the session bus on a background thread.
 * openBusRelay connects to the bus, opens a listening socket under a fresh abstract name and hands
 * both to LinuxBusRelay, whose thread accepts one client and copies both ways until a side ends,
 * an error occurs or pollTimeout says to stop. bound() and unbound() set the deadline under the
 * mutex and wake the thread through an eventfd. Once the thread runs, it alone touches the bus,
 * listening and client sockets.
 */
#include "notify/bus_relay.h"

#include <QAtomicInteger>
#include <QByteArray>
#include <QRandomGenerator>
#include <QStringList>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace trellion::notify {
namespace {

using Clock = std::chrono::steady_clock;

// How often a raised stop flag is looked at while something waits on the bus.
constexpr std::chrono::milliseconds StopTick{50};
// Bytes held per direction before the relay stops reading that side; a D-Bus message of a
// notification is far smaller.
constexpr std::size_t BufferLimit = 256 * 1024;

// Owns one descriptor, with -1 for none. A move leaves the source at -1, so each descriptor is
// closed by its last owner only.
class Fd final
{
public:
    Fd() = default;
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd() { reset(); }
    Fd(Fd&& other) noexcept : m_fd(other.release()) {}
    Fd& operator=(Fd&& other) noexcept
    {
        if (this != &other) {
            reset(other.release());
        }
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;

    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    int release() { return std::exchange(m_fd, -1); }
    void reset(int fd = -1)
    {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
        m_fd = fd;
    }

private:
    int m_fd = -1;
};

// One socket address of a D-Bus address: a file, or a name in the abstract namespace.
struct UnixTarget
{
    std::string path;
    bool abstract = false;
};

// The %-escapes of a D-Bus address value.
std::optional<std::string> unescaped(const QString& value)
{
    const QByteArray bytes = QByteArray::fromPercentEncoding(value.toUtf8());
    // A zero byte would cut a file path short in the socket address, so such a value is dropped,
    // as is an empty one.
    if (bytes.isEmpty() || bytes.contains('\0')) {
        return std::nullopt;
    }
    return bytes.toStdString();
}

// Keeps the order of the address, which is the order connectToBus tries.
// "unix:path=/run/a;tcp:host=b;unix:abstract=c" gives the file /run/a, then the abstract name c.
// Keys other than path, abstract and runtime are passed over.
std::vector<UnixTarget> unixTargets(const QString& address)
{
    std::vector<UnixTarget> targets;
    for (const QString& entry : address.split(u';', Qt::SkipEmptyParts)) {
        const qsizetype colon = entry.indexOf(u':');
        if (colon < 0 || entry.left(colon) != u"unix") {
            continue; // tcp and the rest: not a socket of this machine's session
        }
        for (const QString& pair : entry.mid(colon + 1).split(u',', Qt::SkipEmptyParts)) {
            const qsizetype equals = pair.indexOf(u'=');
            const QString key = pair.left(equals);
            const std::optional<std::string> value = unescaped(pair.mid(equals + 1));
            // Without a '=' the index is -1 and the key above is the whole pair; it is dropped
            // here before the key is used.
            if (equals < 0 || !value) {
                continue;
            }
            if (key == u"path") {
                targets.push_back({*value, false});
            } else if (key == u"abstract") {
                targets.push_back({*value, true});
            } else if (key == u"runtime" && *value == "yes") {
                const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
                if (!runtime.isEmpty()) {
                    targets.push_back({runtime.toStdString() + "/bus", false});
                }
            }
        }
    }
    return targets;
}

// An abstract name starts with a zero byte and has no closing one: every byte within the length is
// part of the name, so the length must be exact. A file path counts its closing zero instead. For
// "ab" both come to the offset of sun_path plus 3.
std::optional<std::pair<sockaddr_un, socklen_t>> socketAddress(const UnixTarget& target)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::size_t offset = target.abstract ? 1 : 0;
    // Linux has 108 bytes here, so a path may take 107, leaving one for its closing zero, and an
    // abstract name 106.
    if (target.path.size() + offset >= sizeof address.sun_path) {
        return std::nullopt;
    }
    std::memcpy(address.sun_path + offset, target.path.data(), target.path.size());
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset +
                                               target.path.size() + (target.abstract ? 0 : 1));
    return std::pair{address, length};
}

// A connection to the first target that accepts at once. A bus whose queue of connections is
// full counts as none: the relay never waits to connect.
Fd connectToBus(const std::vector<UnixTarget>& targets)
{
    for (const UnixTarget& target : targets) {
        const auto address = socketAddress(target);
        if (!address) {
            continue;
        }
        Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        if (!fd.valid()) {
            return {};
        }
        if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address->first),
                      address->second) == 0) {
            return fd;
        }
    }
    return {};
}

// The counter keeps the relays of one process apart. Relaxed order is enough because only the
// number's uniqueness matters, and no other data depends on it.
QString nextRelayName()
{
    static QAtomicInteger<quint64> counter;
    return QStringLiteral("trellion-notify-%1-%2-%3")
        .arg(::getpid())
        .arg(counter.fetchAndAddRelaxed(1))
        .arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0'));
}

// A listening socket in the abstract namespace, gone with its last descriptor.
Fd listenOn(const QString& name)
{
    const auto address = socketAddress({name.toStdString(), true});
    Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!address || !fd.valid() ||
        ::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address->first), address->second) !=
            0 ||
        ::listen(fd.get(), 1) != 0) {
        return {};
    }
    return fd;
}

// The kernel records these credentials when the peer connects, so they don't rest on anything the
// peer sends.
bool fromThisProcess(int fd)
{
    ucred peer{};
    socklen_t length = sizeof peer;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && peer.pid == ::getpid();
}

// Moves what `from` has into `into`'s buffer; false at its end or on an error.
bool readInto(int from, std::string& buffer)
{
    std::array<char, 16384> chunk{};
    for (;;) {
        // Checked before each read, so the buffer can pass the limit by less than one chunk: from
        // 262143 bytes it grows to at most 278527. What is left stays in the socket, which in time
        // holds up the sender.
        if (buffer.size() >= BufferLimit) {
            return true;
        }
        const ssize_t got = ::read(from, chunk.data(), chunk.size());
        if (got > 0) {
            buffer.append(chunk.data(), static_cast<std::size_t>(got));
            continue;
        }
        if (got < 0 && errno == EINTR) {
            continue;
        }
        // A read of 0 is the end of the stream and gives false; an empty but open socket gives
        // true.
        return got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
}

// Sends what the socket takes now. True can still leave bytes in the buffer, which then wait for
// POLLOUT; false ends the relay. MSG_NOSIGNAL turns a closed peer into an error return, where
// SIGPIPE would by default end the process.
bool writeFrom(std::string& buffer, int into)
{
    while (!buffer.empty()) {
        const ssize_t put = ::send(into, buffer.data(), buffer.size(), MSG_NOSIGNAL);
        if (put > 0) {
            buffer.erase(0, static_cast<std::size_t>(put));
            continue;
        }
        if (put < 0 && errno == EINTR) {
            continue;
        }
        return put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
    return true;
}

class LinuxBusRelay final : public BusRelay
{
public:
    LinuxBusRelay(QString name, Fd listening, Fd bus, Fd wake, const std::atomic<bool>* stop)
        : m_name(std::move(name)), m_listening(std::move(listening)), m_bus(std::move(bus)),
          m_wake(std::move(wake)), m_stop(stop)
    {
        // Started in the body, when the mutex, deadline and flag declared after the sockets have
        // been constructed; relay() uses them at once.
        m_thread = std::thread([this] { relay(); });
    }
    ~LinuxBusRelay() override
    {
        {
            const std::lock_guard lock(m_mutex);
            // Set before the wake-up: a thread woken earlier could find nothing changed and go
            // back to an endless poll, and join would never return.
            m_ending = true;
        }
        wake();
        m_thread.join();
    }
    LinuxBusRelay(const LinuxBusRelay&) = delete;
    LinuxBusRelay& operator=(const LinuxBusRelay&) = delete;

    QString address() const override { return QStringLiteral("unix:abstract=") + m_name; }

    void bound(std::chrono::milliseconds bound) override
    {
        {
            const std::lock_guard lock(m_mutex);
            // Counted from this call, and replaces any earlier deadline instead of adding to it.
            m_deadline = Clock::now() + bound;
        }
        wake();
    }
    void unbound() override
    {
        {
            const std::lock_guard lock(m_mutex);
            m_deadline.reset();
        }
        wake();
    }

private:
    // The eventfd keeps its count until it is read, so a wake-up sent while the thread is between
    // pollTimeout and poll isn't lost: that poll returns at once.
    void wake() const
    {
        const std::uint64_t one = 1;
        while (::write(m_wake.get(), &one, sizeof one) < 0 && errno == EINTR) {
        }
    }

    // How long poll may sleep; nothing when the relay is to end now.
    std::optional<int> pollTimeout()
    {
        const std::lock_guard lock(m_mutex);
        if (m_ending) {
            return std::nullopt;
        }
        // With no deadline poll sleeps until something happens, and the stop flag is not looked
        // at. m_ending is tested first, so destruction works in this state too.
        if (!m_deadline) {
            return -1;
        }
        const auto now = Clock::now();
        if (now >= *m_deadline || (m_stop != nullptr && m_stop->load())) {
            return std::nullopt;
        }
        // Rounded up so that the last fraction of a millisecond doesn't become a run of zero
        // timeouts. With a stop flag and 120 ms left, the sleeps are about 50, 50 and 20 ms;
        // without the flag it is one sleep of 120 ms.
        auto left = std::chrono::ceil<std::chrono::milliseconds>(*m_deadline - now);
        if (m_stop != nullptr) {
            left = std::min(left, StopTick);
        }
        return static_cast<int>(left.count());
    }

    void relay()
    {
        std::string toBus;
        std::string toClient;
        for (;;) {
            const std::optional<int> timeout = pollTimeout();
            if (!timeout) {
                break;
            }
            // Index 0 is the wake-up. Index 1 is the listening socket until a client is there,
            // then the client, with the bus at index 2. Until then the bus is not polled, and what
            // it sends waits in its socket.
            std::vector<pollfd> fds{{m_wake.get(), POLLIN, 0}};
            if (!m_client.valid()) {
                fds.push_back({m_listening.get(), POLLIN, 0});
            } else {
                // A side is read only while the buffer it fills has room, so a slow receiver holds
                // back the sender. POLLOUT is asked for only with bytes to send; a writable socket
                // would otherwise end every poll at once.
                fds.push_back({m_client.get(),
                               static_cast<short>((toBus.size() < BufferLimit ? POLLIN : 0) |
                                                  (toClient.empty() ? 0 : POLLOUT)),
                               0});
                fds.push_back({m_bus.get(),
                               static_cast<short>((toClient.size() < BufferLimit ? POLLIN : 0) |
                                                  (toBus.empty() ? 0 : POLLOUT)),
                               0});
            }
            if (::poll(fds.data(), fds.size(), *timeout) < 0) {
                if (errno == EINTR) {
                    continue;
                }
                break;
            }
            if (fds[0].revents != 0) {
                std::uint64_t count = 0;
                // Reading sets the count back to zero; left alone, it would keep poll from ever
                // sleeping again.
                static_cast<void>(::read(m_wake.get(), &count, sizeof count));
            }
            if (!m_client.valid()) {
                if (fds[1].revents != 0) {
                    accept();
                }
                // The entries were laid out for the listening socket, so a client just accepted is
                // polled from the next pass on.
                continue;
            }
            // Hang-ups and errors lead to a read too: it takes what is still queued and then
            // reports the end.
            const bool clientOk =
                !(fds[1].revents & (POLLIN | POLLHUP | POLLERR)) || readInto(m_client.get(), toBus);
            const bool busOk =
                !(fds[2].revents & (POLLIN | POLLHUP | POLLERR)) || readInto(m_bus.get(), toClient);
            // Tried right after the reads without waiting for POLLOUT, so a message usually
            // crosses in the same pass. What doesn't fit stays in its buffer.
            if (!clientOk || !busOk || !writeFrom(toBus, m_bus.get()) ||
                !writeFrom(toClient, m_client.get())) {
                break;
            }
        }
        // What one side said before it closed still reaches the other when it can be taken at
        // once (a bus's last answer); then both sides learn that the connection has ended.
        if (m_client.valid()) {
            writeFrom(toBus, m_bus.get());
            writeFrom(toClient, m_client.get());
            ::shutdown(m_client.get(), SHUT_RDWR);
        }
        // The listening socket is closed here as well: if the relay ends before a client was
        // accepted, a later connection is refused and doesn't wait in the queue.
        m_client.reset();
        m_listening.reset();
        m_bus.reset();
    }

    // The D-Bus library's connection; one from any other process is closed at once.
    void accept()
    {
        Fd client(::accept4(m_listening.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
        // A connection that is turned away closes when client leaves scope, and the listening
        // socket stays open for the next one.
        if (client.valid() && fromThisProcess(client.get())) {
            m_client = std::move(client);
            // One client is all the relay serves. Closing the listening socket also frees its
            // abstract name.
            m_listening.reset();
        }
    }

    const QString m_name;
    Fd m_listening;
    Fd m_bus;
    Fd m_client;
    const Fd m_wake;
    const std::atomic<bool>* m_stop;
    // Guards m_deadline and m_ending, which the callers' threads write and the relay's thread
    // reads.
    std::mutex m_mutex;
    std::optional<Clock::time_point> m_deadline;
    bool m_ending = false;
    std::thread m_thread;
};

} // namespace

std::unique_ptr<BusRelay> openBusRelay(const QString& busAddress, const std::atomic<bool>* stop)
{
    // Connecting comes first, so that without a bus neither a name nor a thread is made and the
    // caller just gets nullptr.
    Fd bus = connectToBus(unixTargets(busAddress));
    if (!bus.valid()) {
        return nullptr;
    }
    const QString name = nextRelayName();
    Fd listening = listenOn(name);
    Fd wake(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    if (!listening.valid() || !wake.valid()) {
        return nullptr;
    }
    return std::make_unique<LinuxBusRelay>(name, std::move(listening), std::move(bus),
                                           std::move(wake), stop);
}

} // namespace trellion::notify
