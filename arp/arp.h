#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>

// The blocking ARP request of the probes: one question, "who holds this address?", answered
// with the holder's hardware address or not at all within a bounded wait.
namespace trellion::platform {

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
inline constexpr std::chrono::milliseconds kRawRetransmitInterval{200};
inline constexpr int kRawRequestCount = 3;
inline constexpr std::chrono::milliseconds kRawWait{800};
// Kernel path, address without a usable entry: the kernel broadcasts at 0 s and after
// retrans_time (1 s by default); the wait covers both and 500 ms for a late answer.
inline constexpr std::chrono::milliseconds kKernelResolveWait{1500};
// Kernel path, stale entry: the kernel's own verdict (REACHABLE or FAILED) comes after
// delay_first_probe_time + ucast_solicit * retrans_time (5 s + 3 * 1 s by default, read per
// interface); this much is added for the last answer to arrive, and the whole is capped.
inline constexpr std::chrono::milliseconds kKernelConfirmMargin{250};
inline constexpr std::chrono::milliseconds kKernelConfirmCap{10000};

// Real ARP over a packet socket; nothing when the process may not open one (no CAP_NET_RAW).
std::unique_ptr<ArpResolver> makeRawArpResolver();
// The kernel's own resolution, followed over rtnetlink; needs no privileges.
std::unique_ptr<ArpResolver> makeKernelArpResolver();
// The path a sweep takes is chosen by makeSystemArpResolver (arp/arp_system.h).

} // namespace trellion::platform
