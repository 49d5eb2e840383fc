/*
 * Lets threads wait for the outcome of an ARP question that another thread delivers. A
 * Registration enters itself in the list for its lifetime, and settle hands an outcome to the
 * matching ones and wakes them. The list's one mutex guards both the entries and their outcomes,
 * so the list must outlive its registrations.
 */
#include "arp/shared/arp_wait_list.h"

namespace trellion::arp {

ArpWaitList::Registration::Registration(ArpWaitList& list, const ArpWaitKey& key)
    : m_list(list), m_key(key)
{
    const std::lock_guard lock(m_list.m_mutex);
    m_list.m_waiting.emplace(key.target, this);
}

ArpWaitList::Registration::~Registration()
{
    const std::lock_guard lock(m_list.m_mutex);
    auto [first, last] = m_list.m_waiting.equal_range(m_key.target);
    // Several callers may wait for the same target, so only the entry pointing to this
    // registration is removed.
    for (auto it = first; it != last; ++it) {
        if (it->second == this) {
            m_list.m_waiting.erase(it);
            break;
        }
    }
}

ArpOutcome ArpWaitList::Registration::waitUntil(std::chrono::steady_clock::time_point until)
{
    std::unique_lock lock(m_list.m_mutex);
    // The condition is tested before sleeping, so an outcome settled earlier returns at once;
    // after a timeout the state is still Pending.
    m_settled.wait_until(lock, until,
                         [this] { return m_outcome.state != ArpOutcome::State::Pending; });
    return m_outcome;
}

int ArpWaitList::settle(uint32_t target, int ifindex, const ArpOutcome& outcome,
                        const Filter& accepts)
{
    if (outcome.state == ArpOutcome::State::Pending) {
        return 0;
    }
    int settled = 0;
    const std::lock_guard lock(m_mutex);
    auto [first, last] = m_waiting.equal_range(target);
    for (auto it = first; it != last; ++it) {
        Registration& waiter = *it->second;
        // The first outcome stays: later ones pass over a waiter that is already settled.
        if (waiter.m_outcome.state != ArpOutcome::State::Pending ||
            waiter.m_key.ifindex != ifindex || (accepts && !accepts(waiter.m_key))) {
            continue;
        }
        waiter.m_outcome = outcome;
        waiter.m_settled.notify_all();
        ++settled;
    }
    return settled;
}

int ArpWaitList::pendingCount() const
{
    const std::lock_guard lock(m_mutex);
    int count = 0;
    for (const auto& [target, waiter] : m_waiting) {
        if (waiter->m_outcome.state == ArpOutcome::State::Pending) {
            ++count;
        }
    }
    return count;
}

} // namespace trellion::arp
