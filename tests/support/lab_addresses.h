#pragma once

// The network lab's address plan (tests/lab/lab.sh, docs/lab.md) as the lab tests name it, in
// host byte order. Every lab has the client's lan0 198.51.100.20/24 with the gateway .1, and
// lan1 203.0.113.5/24. The ARP tests' lab adds hosts .10 and .11 and the responders .30 to .33
// (TRELLION_ARP_LAB_ARGS in tests/CMakeLists.txt).
#include <cstdint>

namespace trellion::lab {

constexpr uint32_t Lan0Network = 0xC6336400u; // 198.51.100.0/24
constexpr uint32_t Lan1Network = 0xCB007100u; // 203.0.113.0/24

constexpr uint32_t lan0(uint32_t last)
{
    return Lan0Network | last;
}
constexpr uint32_t lan1(uint32_t last)
{
    return Lan1Network | last;
}

constexpr uint32_t Client = lan0(20); // where the test runs
constexpr uint32_t Gateway = lan0(1);

// The ARP tests' hosts and responders.
constexpr uint32_t Host = lan0(10);
constexpr uint32_t LeavingHost = lan0(11); // the test takes it off the network
constexpr uint32_t Late = lan0(30);        // answers 300 ms late
constexpr uint32_t Second = lan0(31);      // answers an asker's second request within 3 s
constexpr uint32_t TwoMacs = lan0(32);     // answers with two MACs
constexpr uint32_t Malformed = lan0(33);   // answers with broken frames
constexpr uint32_t Silent = lan0(99);
constexpr uint32_t SilentOnLan1 = lan1(77);
constexpr uint32_t OffSubnet = 0xC0000201u; // 192.0.2.1, behind the gateway

} // namespace trellion::lab
