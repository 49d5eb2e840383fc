#pragma once

#include <QString>

#include <atomic>
#include <memory>

// Desktop notifications through the freedesktop Notifications service on the session D-Bus.
namespace trellion::notify {

enum class Urgency
{
    Low,
    Normal,
    Critical
};

struct Notification
{
    QString summary;
    QString body;
    Urgency urgency = Urgency::Normal;
};

class DesktopNotifier
{
public:
    virtual ~DesktopNotifier() = default;
    virtual bool send(const Notification& n) = 0;
};

// Connects to the session bus's org.freedesktop.Notifications; nullptr when there is no bus or no
// service. The bus is the one DBUS_SESSION_BUS_ADDRESS names at the time of the call (without
// it, $XDG_RUNTIME_DIR/bus; only Unix sockets), and a caller that got nullptr may ask again
// later (the desktop's server may start after it). Connecting gives up after 5 seconds, each
// call (the server's name here, and send()) after 5, whatever the bus does; a raised stop flag
// ends every such wait within a tenth of a second, and that notifier sends nothing more. stop:
// may be null; otherwise it outlives the notifier.
std::unique_ptr<DesktopNotifier> makeSessionNotifier(const std::atomic<bool>* stop = nullptr);

} // namespace trellion::notify
