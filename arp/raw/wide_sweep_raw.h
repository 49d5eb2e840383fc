#pragma once

#include "arp/shared/arp_route.h"
#include "arp/shared/sweep_schedule.h"
#include "arp/shared/wide_sweep.h"

#include <atomic>
#include <cstdint>
#include <optional>

// The raw path's wide sweep: requests from the sender's schedule on one packet socket, answers
// read by one ReaderThread.
namespace trellion::arp {

// The wide sweep of first to last on an open packet socket (not taken over), leaving on route
// (OnLink). Nothing when no reader thread can be made. The helper program runs its sweeps so.
std::optional<WideSweepResult> runWideSweepOnSocket(int packetSocket, const ArpRoute& route,
                                                    uint32_t first, uint32_t last,
                                                    const SweepPlanSettings& settings,
                                                    const std::atomic<bool>& stop,
                                                    const WideSweep::Progress& progress);

// The raw path's wide sweep of first to last, all on the network of one interface. Nothing
// when this process may not open a packet socket (no CAP_NET_RAW) or no interface's network
// holds first.
std::optional<WideSweepResult> runRawWideSweep(uint32_t first, uint32_t last,
                                               const SweepPlanSettings& settings,
                                               const std::atomic<bool>& stop,
                                               const WideSweep::Progress& progress);

} // namespace trellion::arp
