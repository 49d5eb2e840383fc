/*
 * Words the desktop notification for a stored event whose kind arrives as text. The kind is
 * compared exactly and case-sensitively, and one that matches none of the three tests gives no
 * notification. The texts go in unescaped, with line breaks between the parts of the body.
 */
#include "notify/event_notifications.h"

namespace trellion::notify {
namespace {

// "files.lab.test (198.51.100.7)" or the address alone.
QString deviceAt(const DeviceEvent& event)
{
    return event.name.isEmpty() ? event.address
                                : event.name + QStringLiteral(" (") + event.address + u')';
}

// Without a vendor the MAC stands alone, with no trailing comma.
QString macWithVendor(const QString& mac, const QString& vendor)
{
    return vendor.isEmpty() ? mac : mac + QStringLiteral(", ") + vendor;
}

} // namespace

std::optional<Notification> notificationFor(const DeviceEvent& event)
{
    if (event.kind == QStringLiteral("new")) {
        return Notification{QStringLiteral("New device on your network"),
                            deviceAt(event) + u'\n' + macWithVendor(event.mac, event.vendor),
                            Urgency::Normal};
    }
    if (event.kind == QStringLiteral("mac-changed")) {
        return Notification{QStringLiteral("Device MAC address changed"),
                            deviceAt(event) + QStringLiteral(" now answers with ") +
                                macWithVendor(event.mac, event.vendor) +
                                QStringLiteral("\nbefore: ") + event.previousMac,
                            Urgency::Normal};
    }
    // Names the gateway by its address alone, leaving out event.name, and is the one kind sent as
    // Critical.
    if (event.kind == QStringLiteral("gateway-changed")) {
        return Notification{
            QStringLiteral("Gateway MAC address changed"),
            QStringLiteral("Your gateway ") + event.address + QStringLiteral(" now answers with ") +
                macWithVendor(event.mac, event.vendor) + QStringLiteral("\nbefore: ") +
                event.previousMac +
                QStringLiteral("\nAnother device may be taking your network's traffic "
                               "(ARP spoofing), unless the router was replaced."),
            Urgency::Critical};
    }
    return std::nullopt;
}

} // namespace trellion::notify
