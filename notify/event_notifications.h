#pragma once

#include "notify/desktop_notifier.h"

#include <QString>

#include <optional>

// Which events of the device store reach the desktop, and what they say there.
namespace trellion::notify {

// One event as the store reports it. Texts are as stored: the notifier makes them safe.
struct DeviceEvent
{
    QString kind;    // "new", "back", "gone", "address-changed", "mac-changed", "gateway-changed"
    QString address; // dotted IPv4 address
    QString mac;     // the MAC address that answered, as the program prints MACs
    QString previousMac; // mac-changed, gateway-changed: the MAC address known for that address
    QString name;        // the user's label, else the latest name from the network; may be empty
    QString vendor;      // may be empty
};

// new and mac-changed: Normal; gateway-changed: Critical. The other kinds are printed only.
std::optional<Notification> notificationFor(const DeviceEvent& event);

} // namespace trellion::notify
