/*
 * Merges a device's answered hours with its network's swept hours into one byte per hour, and
 * counts the Seen ones.
 */
#include "inventory/hour_states.h"

#include <algorithm>

namespace trellion::inventory {

QByteArray hourStates(const devices::Presence& presence, std::int64_t deviceId,
                      std::int64_t networkId, int first, int count)
{
    // A negative count gives an empty array.
    QByteArray states(std::max(count, 0), static_cast<char>(HourState::Unknown));
    const auto seen = presence.seen.find(deviceId);
    const auto swept = presence.swept.find(networkId);
    for (int i = 0; i < states.size(); ++i) {
        // With first -2, bytes 0 and 1 stay Unknown and byte 2 is hour 0.
        const int hour = first + i;
        if (hour < 0 || hour >= presence.hours) {
            continue;
        }
        const auto at = static_cast<std::size_t>(hour);
        // Seen is tested first, so an answer counts even in an hour without a whole sweep.
        if (seen != presence.seen.end() && seen->second[at]) {
            states[i] = static_cast<char>(HourState::Seen);
        } else if (swept != presence.swept.end() && swept->second[at]) {
            states[i] = static_cast<char>(HourState::Away);
        }
    }
    return states;
}

int hoursSeen(const QByteArray& states)
{
    return static_cast<int>(
        std::count(states.begin(), states.end(), static_cast<char>(HourState::Seen)));
}

} // namespace trellion::inventory
