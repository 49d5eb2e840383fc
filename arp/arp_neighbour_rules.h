#pragma once

#include <chrono>

// What the kernel path makes of the neighbour table's entry states (NUD_* of rtnetlink).
namespace trellion::platform {

enum class NeighbourStart
{
    // REACHABLE (confirmed within the kernel's reachable time), PERMANENT, NOARP: answer now.
    Answer,
    // STALE, DELAY, PROBE: the address had an owner; make the kernel check it again and wait
    // for its verdict, so that a host that left is not reported from an old entry.
    Confirm,
    // No entry, INCOMPLETE, FAILED: make the kernel ask, within the usual bounded wait.
    Resolve,
};

enum class NeighbourVerdict
{
    Answer, // REACHABLE, PERMANENT, NOARP with a hardware address
    Fail,   // FAILED: the kernel has given up on the address
    Wait,   // anything else says nothing yet
};

NeighbourStart startFromState(int nudState);
NeighbourVerdict verdictFromState(int nudState);

// Kernel settings of one interface that time a stale entry's check.
struct NeighbourProbeSettings
{
    std::chrono::milliseconds delayFirstProbe{5000};
    std::chrono::milliseconds retransmit{1000};
    int unicastProbes = 3;
};

// How long a stale entry's check may take: until the kernel would declare the entry FAILED,
// plus a margin for the last answer, never more than the cap.
std::chrono::milliseconds confirmWait(const NeighbourProbeSettings& settings,
                                      std::chrono::milliseconds margin,
                                      std::chrono::milliseconds cap);

} // namespace trellion::platform
