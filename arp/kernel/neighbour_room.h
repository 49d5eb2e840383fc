#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>

// How many more entries the first sends of a narrow sweep on the kernel path may add to the
// kernel's neighbour table. The table is shared by the whole machine: from gc_thresh2 entries
// on the kernel throws out entries that have not changed for 5 s (the gateway's among them),
// and at gc_thresh3 it refuses new ones ("neighbour table overflow"). Every first send to an
// address without an entry adds one, so the sweep's sends go out while the table stays below
// its bound and wait for room beyond it.
namespace trellion::arp {

class NeighbourRoom final
{
public:
    // The entries in the table now; nothing when the table cannot be read.
    using Count = std::function<std::optional<int>()>;

    // bound: the most entries the sweep lets the table reach (neighbourTableBound).
    NeighbourRoom(int bound, Count count);

    using Clock = std::chrono::steady_clock;

    // Takes a place for one new entry at now. The table is counted at the first call, and
    // again when the places counted are used up (the kernel may have collected entries since),
    // at most once every RecountInterval; false when there is no room. A table that cannot be
    // read is taken to have room: its bound is then the kernel's own care.
    bool take(Clock::time_point now);

    static constexpr std::chrono::milliseconds RecountInterval{50};

    // Places taken so far.
    int taken() const;

private:
    const int m_bound;
    const Count m_count;
    bool full() const;

    mutable std::mutex m_mutex;
    std::optional<Clock::time_point> m_countedAt;
    bool m_unreadable = false;
    int m_counted = 0;    // entries at the last count
    int m_sinceCount = 0; // places taken since then
    int m_taken = 0;
};

// The bound a narrow sweep keeps the table under: gc_thresh2 (or gc_thresh3, when that is the
// lower), less a margin for the rest of the machine's new entries meanwhile.
int neighbourTableBound(int thresh2, int thresh3);

} // namespace trellion::arp
