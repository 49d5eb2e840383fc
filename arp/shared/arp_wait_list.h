#pragma once

#include "arp/shared/arp_frame.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <unordered_map>

namespace trellion::arp {

// How one pending ARP question stands.
struct ArpOutcome
{
    enum class State
    {
        Pending,
        Answered,
        Failed,
    };
    State state = State::Pending;
    MacAddress mac{};
};

// What a waiting caller asked: the address, the interface that routes to it and, for the
// raw path, the request it sent.
struct ArpWaitKey
{
    uint32_t target = 0;
    int ifindex = 0;
    ArpQuestion question{};
};

// Meeting point of the callers blocked on an ARP question and the one thread that reads the
// answers (packet socket or neighbour notifications). The first outcome a caller is given
// is final; later ones for the same question are dropped.
class ArpWaitList
{
public:
    using Filter = std::function<bool(const ArpWaitKey&)>;

    // A caller's place in the list, from before its request goes out until it gives up.
    class Registration
    {
    public:
        Registration(ArpWaitList& list, const ArpWaitKey& key);
        ~Registration();
        Registration(const Registration&) = delete;
        Registration& operator=(const Registration&) = delete;

        // Returns the outcome as soon as there is one, or Pending once the time has come.
        ArpOutcome waitUntil(std::chrono::steady_clock::time_point until);

    private:
        friend class ArpWaitList;
        ArpWaitList& m_list;
        ArpWaitKey m_key;
        ArpOutcome m_outcome;
        std::condition_variable m_settled;
    };

    // Settles every still pending caller waiting for target on ifindex whose question passes
    // accepts. Returns how many were settled.
    int settle(uint32_t target, int ifindex, const ArpOutcome& outcome, const Filter& accepts = {});

    int pendingCount() const;

private:
    mutable std::mutex m_mutex;
    std::unordered_multimap<uint32_t, Registration*> m_waiting;
};

} // namespace trellion::arp
