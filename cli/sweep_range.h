#pragma once

#include "sweep/sweep_range.h"

// The range words of the command line (--range, the automatic range) are the engine's.
namespace trellion::cli {

using sweep::automaticRange;
using sweep::MostAddresses;
using sweep::networkHolding;
using sweep::OnLinkNetwork;
using sweep::prefixAddresses;
using sweep::prefixBitsOfMask;
using sweep::RangeEnds;
using sweep::rangeSize;
using sweep::WidestPrefixBits;
using sweep::WindowSweepAddresses;

} // namespace trellion::cli
