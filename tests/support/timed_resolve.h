#pragma once

// One question to a resolver, with the time its answer took.
#include "arp/shared/arp_resolver.h"

#include <atomic>
#include <chrono>
#include <cstdint>

namespace trellion::testing {

struct Timed
{
    trellion::arp::ArpAnswer answer;
    std::chrono::steady_clock::duration took;
};

inline Timed timedResolve(trellion::arp::ArpResolver& resolver, uint32_t address)
{
    const std::atomic<bool> stop{false};
    const auto start = std::chrono::steady_clock::now();
    trellion::arp::ArpAnswer answer = resolver.resolve(address, stop);
    return {answer, std::chrono::steady_clock::now() - start};
}

} // namespace trellion::testing
