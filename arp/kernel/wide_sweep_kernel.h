#pragma once

#include "arp/shared/wide_sweep.h"

#include <optional>

// The wide sweep on the kernel path: the sender's datagrams make the kernel resolve, the reader
// follows the neighbour table's notifications. Needs no privileges. The neighbour table is
// shared by the whole machine and holds gc_thresh3 entries at most; from gc_thresh2 on the
// kernel throws out entries that have not changed for 5 s, the gateway's among them, and past
// gc_thresh3 it refuses new ones ("neighbour table overflow"). So the sweep keeps the entries
// it made and that are still in the table to a quarter of gc_thresh2, and asks the next address
// only when one has gone. With CAP_NET_ADMIN it removes its own entries as soon as it has read
// them; without, the kernel's garbage collector removes them (failed ones within about 15 s,
// answered ones after a minute unused), which bounds the rate such a sweep reaches.
namespace trellion::arp {

struct NeighbourTableLimits
{
    int thresh1 = 128; // below this many entries the kernel collects no garbage
    int thresh2 = 512;
    int thresh3 = 1024;
};

// The machine's limits (/proc/sys/net/ipv4/neigh/default/gc_thresh*); the kernel's defaults
// for those that cannot be read.
NeighbourTableLimits readNeighbourTableLimits();

// How many entries of its own a sweep keeps in the table at once: a quarter of gc_thresh2,
// and a few more than gc_thresh1, so that the kernel collects them, as long as that stays
// below half of gc_thresh2.
int kernelSweepEntryBound(const NeighbourTableLimits& limits);

struct KernelSweepFigures
{
    int entryBound = 0;  // as kernelSweepEntryBound gave it
    int mostHeld = 0;    // most entries of the sweep's own in the table at once
    bool removed = true; // its own entries were removed by the sweep (false: left to the kernel)
};

// The kernel path's wide sweep of first to last (all on one interface's network); nothing when
// no interface's network holds first or the neighbour notifications cannot be followed.
// settings.rate bounds the datagrams a second; each address gets one, the kernel asks it as
// often as its mcast_solicit says. figures, when given, tells how the bound held.
std::optional<WideSweepResult> runKernelWideSweep(uint32_t first, uint32_t last,
                                                  const SweepPlanSettings& settings,
                                                  const std::atomic<bool>& stop,
                                                  const WideSweep::Progress& progress,
                                                  KernelSweepFigures* figures = nullptr);

} // namespace trellion::arp
