#pragma once

#include "devices/device_types.h"
#include "notify/desktop_notifier.h"

#include <optional>
#include <string>

namespace trellion::notify {

// What a desktop notification about an event says. Plain text: names and labels come from
// the network and the user as they were given, without control characters; a sender that
// shows markup escapes it.
struct EventNotice
{
    std::string summary;
    std::string body;
    Urgency urgency = Urgency::Normal;
};

// The notice for the events worth interrupting someone for: new (Normal), mac-changed
// (Normal) and gateway-changed (Critical); nothing for the others.
std::optional<EventNotice> noticeFor(const devices::DeviceEvent& event);

// How a device is called in a sentence: its label, else its first name, else its vendor,
// else nothing.
std::optional<std::string> deviceCalled(const devices::DeviceEvent& event);

} // namespace trellion::notify
