#pragma once

#include <string>

namespace trellion::devices {

// A new sweep's own id: 128 bits from the kernel's random source (getrandom), as 32 lower-case
// hex digits. Two sweeps, on any machines, never share one, so a store that holds a sweep's id
// knows it has recorded that sweep.
std::string newSweepUid();

} // namespace trellion::devices
