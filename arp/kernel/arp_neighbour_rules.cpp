/*
 * Reads the same state bits two ways: before asking, to choose how to start, and while waiting, to
 * settle the caller.
 */
#include "arp/kernel/arp_neighbour_rules.h"

#include <linux/neighbour.h>

namespace trellion::arp {

NeighbourStart startFromState(int nudState)
{
    if ((nudState & (NUD_REACHABLE | NUD_PERMANENT | NUD_NOARP)) != 0) {
        return NeighbourStart::Answer;
    }
    if ((nudState & (NUD_STALE | NUD_DELAY | NUD_PROBE)) != 0) {
        return NeighbourStart::Confirm;
    }
    // NUD_NONE is 0, so a missing entry matches neither mask.
    return NeighbourStart::Resolve;
}

NeighbourVerdict verdictFromState(int nudState)
{
    if ((nudState & (NUD_REACHABLE | NUD_PERMANENT | NUD_NOARP)) != 0) {
        return NeighbourVerdict::Answer;
    }
    if ((nudState & NUD_FAILED) != 0) {
        return NeighbourVerdict::Fail;
    }
    // STALE lands here, so lastLook gives no answer from it.
    return NeighbourVerdict::Wait;
}

} // namespace trellion::arp
