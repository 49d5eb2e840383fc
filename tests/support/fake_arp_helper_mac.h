#pragma once

// The MAC the stand-in helper (fake_arp_helper) answers for an address: 02:00 and the
// address's four bytes, so a test can tell its answers from any other resolver's.
#include "arp/shared/arp_frame.h"

#include <cstdint>

namespace trellion::testing {

inline trellion::arp::MacAddress fakeHelperMacFor(uint32_t target)
{
    return {0x02,
            0x00,
            static_cast<uint8_t>(target >> 24),
            static_cast<uint8_t>(target >> 16),
            static_cast<uint8_t>(target >> 8),
            static_cast<uint8_t>(target)};
}

} // namespace trellion::testing
