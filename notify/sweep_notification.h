#pragma once

#include "devices/device_types.h"
#include "notify/desktop_notifier.h"

#include <optional>
#include <vector>

// The one desktop notification of a sweep: what trellion-scan watch and the window both send.
namespace trellion::notify {

// Nothing when no event is worth interrupting someone for (noticeFor). One such event:
// its notice as it is. More: the notice of the most important one (a changed gateway, then
// another MAC at a known address, then a new device; the first of equals), its urgency, the
// count in the summary and how many of each kind in the body, so that a new router or a new
// subnet is one notification and not a flood.
std::optional<Notification> sweepNotification(const std::vector<devices::DeviceEvent>& events);

} // namespace trellion::notify
