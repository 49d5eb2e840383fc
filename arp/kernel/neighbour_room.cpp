#include "arp/kernel/neighbour_room.h"

#include <algorithm>
#include <utility>

namespace trellion::arp {
namespace {

// Room left below gc_thresh2 for the entries the rest of the machine makes while a sweep runs.
constexpr int OthersMargin = 16;

} // namespace

NeighbourRoom::NeighbourRoom(int bound, Count count) : m_bound(bound), m_count(std::move(count)) {}

bool NeighbourRoom::full() const
{
    return !m_unreadable && m_counted + m_sinceCount >= m_bound;
}

bool NeighbourRoom::take(Clock::time_point now)
{
    const std::lock_guard lock(m_mutex);
    if (!m_countedAt || (full() && now >= *m_countedAt + RecountInterval)) {
        // A fresh count holds the sweep's own entries made so far.
        const std::optional<int> entries = m_count();
        m_countedAt = now;
        m_unreadable = !entries;
        m_counted = entries.value_or(0);
        m_sinceCount = 0;
    }
    if (full()) {
        return false;
    }
    ++m_sinceCount;
    ++m_taken;
    return true;
}

int NeighbourRoom::taken() const
{
    const std::lock_guard lock(m_mutex);
    return m_taken;
}

int neighbourTableBound(int thresh2, int thresh3)
{
    return std::max(std::min(thresh2, thresh3) - OthersMargin, 0);
}

} // namespace trellion::arp
