#pragma once

#include "devices/device_types.h"
#include "notify/desktop_notifier.h"

#include <optional>

// Between the device store's events and the desktop: what trellion-scan watch and the window
// both send after a sweep.
namespace trellion::notify {

// The notification for an event worth interrupting someone for (devices::noticeFor); nothing
// for the others.
std::optional<Notification> notificationFor(const devices::DeviceEvent& event);

} // namespace trellion::notify
