/*
 * Runs a handler on its own thread whenever a descriptor has events or the tick elapses, until the
 * handler returns false or stop() writes to the eventfd polled beside it.
 */
#include "arp/shared/reader_thread.h"

#include <cerrno>
#include <cstdint>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace trellion::arp {

ReaderThread::ReaderThread() : m_wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

ReaderThread::~ReaderThread()
{
    stop();
}

void ReaderThread::start(int fd, Handler handler, Tick tick)
{
    m_thread = std::thread([this, fd, handler = std::move(handler), tick = std::move(tick)] {
        run(fd, handler, tick);
    });
}

void ReaderThread::stop()
{
    if (!m_thread.joinable()) {
        return;
    }
    const std::uint64_t one = 1;
    // The count stays in the eventfd until it is read, so a thread that has not reached poll yet
    // still wakes.
    [[maybe_unused]] const ssize_t written = ::write(m_wake.get(), &one, sizeof one);
    m_thread.join();
}

void ReaderThread::run(int fd, const Handler& handler, const Tick& tick) const
{
    pollfd watched[2] = {{fd, POLLIN, 0}, {m_wake.get(), POLLIN, 0}};
    for (;;) {
        const int timeout = tick ? static_cast<int>(tick().count()) : -1;
        const int ready = ::poll(watched, 2, timeout < 0 ? -1 : timeout);
        if (ready < 0 && errno != EINTR) {
            handler(POLLNVAL);
            return;
        }
        if ((watched[1].revents & POLLIN) != 0) {
            return;
        }
        // After an interrupted poll revents may be left from the round before, so the handler gets
        // 0.
        if (!handler(ready > 0 ? watched[0].revents : 0)) {
            return;
        }
    }
}

} // namespace trellion::arp
