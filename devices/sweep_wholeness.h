#pragma once

#include "devices/device_types.h"
#include "platform/adapters.h"

#include <optional>
#include <vector>

// Whether a sweep can say who is away: the one rule that decides a record's `complete`, for
// trellion-scan, its watch and the window alike (docs/devices.md).
namespace trellion::devices {

// What a sweep's run knows of itself besides the hosts that answered.
struct SweepConditions
{
    bool stopped = false;    // asked to stop before every address was asked
    bool pathFailed = false; // the ARP path could not carry the sweep out
    // The adapter table when the sweep began and when it ended; nothing when it could not be
    // read.
    std::optional<std::vector<platform::AdapterRecord>> adaptersAtStart;
    std::optional<std::vector<platform::AdapterRecord>> adaptersAtEnd;
};

// True when silence in sweep's range means absence: the sweep was not stopped, its path did
// not fail, a connected adapter (up, with carrier) was on its range when it began and when it
// ended, and each address of this machine in the range (at the end) answered. An adapter that
// is taken down, or loses its carrier, leaves a sweep that hears nobody: it must not mark
// everybody gone.
bool isWholeSweep(const SweepConditions& conditions, const SweepRecord& sweep);

} // namespace trellion::devices
