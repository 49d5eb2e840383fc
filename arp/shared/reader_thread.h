#pragma once

#include "arp/shared/file_descriptor.h"

#include <chrono>
#include <functional>
#include <thread>

namespace trellion::arp {

// The one thread of a resolver that reads what arrives on a descriptor (packet socket,
// neighbour notifications, the helper's replies) and settles its waiting callers. It waits
// for the descriptor with poll(2) beside an eventfd that ending it writes to, so ending never
// waits for traffic; the owner ends it before anything the handler uses goes away.
class ReaderThread final
{
public:
    // Called with the descriptor's poll events, 0 when the tick passed without any, POLLNVAL
    // when poll itself failed. Returns false to end the thread.
    using Handler = std::function<bool(short events)>;
    // How long the next wait may last (negative: without end), asked before every wait.
    using Tick = std::function<std::chrono::milliseconds()>;

    ReaderThread();
    ~ReaderThread();
    ReaderThread(const ReaderThread&) = delete;
    ReaderThread& operator=(const ReaderThread&) = delete;

    // False when no eventfd could be made; such a thread cannot be started.
    bool valid() const { return m_wake.valid(); }

    void start(int fd, Handler handler, Tick tick = {});
    // Wakes the thread and joins it; nothing when it is not running.
    void stop();

private:
    void run(int fd, const Handler& handler, const Tick& tick) const;

    FileDescriptor m_wake;
    std::thread m_thread;
};

} // namespace trellion::arp
