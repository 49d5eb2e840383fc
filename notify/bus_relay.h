#pragma once

#include <QString>

#include <atomic>
#include <chrono>
#include <memory>

// A private hop between this process's D-Bus library and the session bus, so that every wait
// of the library on the bus can be ended: the library blocks (connecting, and while its own
// timers cannot run) for as long as the bus is silent, and it ends a wait at once when its
// socket is closed. The relay closes it when a deadline passes or a stop is requested.
namespace trellion::notify {

class BusRelay
{
public:
    virtual ~BusRelay() = default;

    // What the D-Bus library connects to instead of the bus (a socket only this process may
    // use: another process that connects is turned away).
    virtual QString address() const = 0;
    // From now on, waits on the bus end after `bound`, or sooner when the stop flag given to
    // openBusRelay is raised: the relay then closes both sides for good.
    virtual void bound(std::chrono::milliseconds bound) = 0;
    // Nothing is waited for: no deadline, and a stop no longer matters.
    virtual void unbound() = 0;
};

// A relay to the first bus of a D-Bus address (unix:path=, unix:abstract=, unix:runtime=yes;
// alternatives separated by ';') that accepts a connection; nullptr when none does or the
// address names no such socket. Connecting to the bus never waits. stop: may be null;
// otherwise it outlives the relay.
std::unique_ptr<BusRelay> openBusRelay(const QString& busAddress,
                                       const std::atomic<bool>* stop = nullptr);

} // namespace trellion::notify
