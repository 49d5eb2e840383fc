#pragma once

#include <cstdint>

namespace trellion::shade {

// The pseudo-random numbers behind the noise of shaded surfaces: the classic sequence with the
// range 0 ... 32767. glibc's rand has a larger range, which would break the noise formula.
inline constexpr int ClassicRandMax = 32767;

// One sequence with its own state; x = x * 214013 + 2531011 (mod 2^32), value (x >> 16) & 0x7FFF.
class ClassicRandSequence
{
public:
    explicit ClassicRandSequence(std::uint32_t seed = 1) : m_state(seed) {}
    int next();

private:
    std::uint32_t m_state;
};

// The process-wide generator: never seeded (it starts from 1), safe to call from any thread.
int classicRand();

} // namespace trellion::shade
