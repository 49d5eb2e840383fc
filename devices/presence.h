#pragma once

#include "devices/device_types.h"

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace trellion::devices {

// What a span of hours says of each device and network: which hours a device answered a
// sweep in, and which hours its network had a whole sweep in (an hour without one says
// nothing of who was there). Hour i is [from + i * 3600, from + (i + 1) * 3600).
struct Presence
{
    Time from = 0;
    int hours = 0;
    std::unordered_map<std::int64_t, std::vector<bool>> seen;  // by device id
    std::unordered_map<std::int64_t, std::vector<bool>> swept; // by network id

    // The hour index of a time, or -1 outside the span.
    int hourOf(Time time) const
    {
        if (time < from || hours <= 0) {
            return -1;
        }
        const Time hour = (time - from) / 3600;
        return hour < hours ? static_cast<int>(hour) : -1;
    }
};

} // namespace trellion::devices
