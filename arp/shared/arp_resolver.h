#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>

// The blocking ARP request of the probes: one question, "who holds this address?", answered
// with the holder's hardware address or not at all within a bounded wait.
namespace trellion::arp {

struct ArpAnswer
{
    bool ok = false;
    std::array<uint8_t, 6> mac{};
    int length = 0; // bytes of mac that hold the answer: 6 on success, 0 otherwise
};

// How a resolver asks: its own requests in this process (raw), through the privileged
// helper program (helper), or by letting the kernel resolve (kernel).
enum class ArpPath
{
    Raw,
    Helper,
    Kernel,
    Other, // test doubles
};

class ArpResolver
{
public:
    virtual ~ArpResolver() = default;
    virtual ArpPath path() const { return ArpPath::Other; }
    // Blocks until the address answers, fails, or the bounded wait ends. Thread-safe: one
    // resolver serves a whole sweep of concurrent callers. target is in host order. Our own
    // addresses answer with the interface's MAC; an address that is not on a local ARP
    // subnet fails at once. Once stopRequested is set no further request goes out; answers to
    // requests already sent are still taken until the wait ends.
    virtual ArpAnswer resolve(uint32_t target, const std::atomic<bool>& stopRequested) = 0;
};

// Timings, chosen from measurements in the lab (docs/arp.md).
//
// Raw path: requests at 0, 200 and 400 ms, the answer awaited until 800 ms. A host that
// answers 300 ms late (even to the last request) or only to a repeated request is still found;
// a silent address costs 0.8 s, and a sweep of a /24 under half the time of a common ARP
// scanner (docs/performance.md).
inline constexpr std::chrono::milliseconds RawRetransmitInterval{200};
inline constexpr int RawRequestCount = 3;
inline constexpr std::chrono::milliseconds RawWait{800};
// Kernel path: the kernel broadcasts at 0 s and after retrans_time (1 s by default); the wait,
// from the caller's first send, covers both and 300 ms for a late answer to the second. A stale
// entry gets the same wait for its host's reply (arp/kernel/arp_reply_check.h), asked again this
// often in case a packet is lost.
inline constexpr std::chrono::milliseconds KernelResolveWait{1300};
inline constexpr std::chrono::milliseconds KernelStaleResend{500};
// Kernel path: the first sends of concurrent callers leave at least this far apart, so that the
// broadcasts they cause reach every host even on a busy machine (a /24 goes out in about 0.5 s;
// a common ARP scanner paces its requests the same way).
inline constexpr std::chrono::microseconds KernelSendSpacing{2000};

// Real ARP over a packet socket; nothing when the process may not open one (no CAP_NET_RAW).
std::unique_ptr<ArpResolver> makeRawArpResolver();
// The kernel's own resolution, followed over rtnetlink; needs no privileges.
std::unique_ptr<ArpResolver> makeKernelArpResolver();
// The path a sweep takes is chosen by makeSystemArpResolver (arp/arp_system.h).

} // namespace trellion::arp
