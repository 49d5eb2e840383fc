#pragma once

// What the kernel path makes of the neighbour table's entry states (NUD_* of rtnetlink).
namespace trellion::arp {

enum class NeighbourStart
{
    // REACHABLE (confirmed within the kernel's reachable time), PERMANENT, NOARP: answer now.
    Answer,
    // STALE, DELAY, PROBE: the address had an owner; ask that host for a reply before
    // believing the entry, so that a host that left is not reported from an old entry.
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

} // namespace trellion::arp
