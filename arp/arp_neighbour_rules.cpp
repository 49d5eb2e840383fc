/*
 * Maps the kernel's neighbour state bits to a lookup's next step, and bounds the wait while a
 * stale entry is checked.
 */
#include "arp/arp_neighbour_rules.h"

#include <algorithm>
#include <linux/neighbour.h>

namespace trellion::platform {

NeighbourStart startFromState(int nudState)
{
    if ((nudState & (NUD_REACHABLE | NUD_PERMANENT | NUD_NOARP)) != 0) {
        return NeighbourStart::Answer;
    }
    if ((nudState & (NUD_STALE | NUD_DELAY | NUD_PROBE)) != 0) {
        return NeighbourStart::Confirm;
    }
    // NUD_NONE is 0, matches neither mask and so ends here.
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
    return NeighbourVerdict::Wait;
}

std::chrono::milliseconds confirmWait(const NeighbourProbeSettings& settings,
                                      std::chrono::milliseconds margin,
                                      std::chrono::milliseconds cap)
{
    const auto delay = std::max(settings.delayFirstProbe, std::chrono::milliseconds{0});
    const auto retransmit = std::max(settings.retransmit, std::chrono::milliseconds{0});
    // A count of 0 still gets one probe's time; 10 limits the product.
    const int probes = std::clamp(settings.unicastProbes, 1, 10);
    // The defaults give 5000 + 3 * 1000 = 8000 ms plus margin, cut to cap if larger.
    return std::min(delay + probes * retransmit + margin, cap);
}

} // namespace trellion::platform
