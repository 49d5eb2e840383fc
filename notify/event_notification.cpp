/*
 * Carries the wording made by devices::noticeFor over to the desktop's Notification type,
 * converting UTF-8 to QString and mapping one urgency enum to the other.
 */
#include "notify/event_notification.h"

#include "devices/event_notice.h"

namespace trellion::notify {
namespace {

Urgency urgencyOf(devices::NoticeUrgency urgency)
{
    switch (urgency) {
    case devices::NoticeUrgency::Low:
        return Urgency::Low;
    case devices::NoticeUrgency::Critical:
        return Urgency::Critical;
    // Normal leaves the switch for the return below, which also covers a value outside the
    // enumerators.
    case devices::NoticeUrgency::Normal:
        break;
    }
    return Urgency::Normal;
}

} // namespace

std::optional<Notification> notificationFor(const devices::DeviceEvent& event)
{
    const std::optional<devices::EventNotice> notice = devices::noticeFor(event);
    if (!notice) {
        return std::nullopt;
    }
    return Notification{QString::fromStdString(notice->summary),
                        QString::fromStdString(notice->body), urgencyOf(notice->urgency)};
}

} // namespace trellion::notify
