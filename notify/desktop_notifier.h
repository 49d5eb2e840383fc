#pragma once

#include <QString>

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
// service. The bus is the one DBUS_SESSION_BUS_ADDRESS names at the time of the call, and a
// caller that got nullptr may ask again later (the desktop's server may start after it).
// Every call, this one and send(), gives up after 5 seconds.
std::unique_ptr<DesktopNotifier> makeSessionNotifier();

} // namespace trellion::notify
