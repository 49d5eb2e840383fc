/*
 * Both generators advance their state first and return bits 16 to 30 of the new one: from 1 the
 * state becomes 2745024, which yields 41.
 */
#include "shade/classic_rand.h"

#include <atomic>

namespace trellion::shade {
namespace {

constexpr std::uint32_t step(std::uint32_t state)
{
    return state * 214013u + 2531011u;
}

constexpr int valueOf(std::uint32_t state)
{
    return static_cast<int>((state >> 16) & 0x7FFFu);
}

std::atomic<std::uint32_t> processState{1};

} // namespace

int ClassicRandSequence::next()
{
    m_state = step(m_state);
    return valueOf(m_state);
}

int classicRand()
{
    std::uint32_t current = processState.load(std::memory_order_relaxed);
    std::uint32_t advanced = step(current);
    // Each caller claims exactly one step of the shared sequence.
    while (!processState.compare_exchange_weak(current, advanced, std::memory_order_relaxed)) {
        // The failed exchange loaded the latest state into current, so the step is taken again
        // from there.
        advanced = step(current);
    }
    return valueOf(advanced);
}

} // namespace trellion::shade
