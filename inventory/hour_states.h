#pragma once

#include "devices/presence.h"

#include <QByteArray>
#include <cstdint>

// A device's hours as the presence pictures draw them: one byte per hour.
namespace trellion::inventory {

enum class HourState : char
{
    Unknown = 0, // no whole sweep of its network that hour, and it did not answer one
    Away = 1,    // a whole sweep of its network that hour, and it did not answer
    Seen = 2,    // it answered a sweep that hour
};

// The hours [first, first + count) of presence for the device of network, one HourState per
// byte; hours outside the presence's span are Unknown.
QByteArray hourStates(const devices::Presence& presence, std::int64_t deviceId,
                      std::int64_t networkId, int first, int count);

// How many bytes of states are Seen.
int hoursSeen(const QByteArray& states);

} // namespace trellion::inventory
