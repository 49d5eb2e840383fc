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
// The wide sweep's plan per address (arp/shared/sweep_schedule.h): requests at 0, 200 and
// 400 ms while it is silent, its answer awaited until 800 ms.
inline constexpr std::chrono::milliseconds RawRetransmitInterval{200};
inline constexpr int RawRequestCount = 3;
inline constexpr std::chrono::milliseconds RawWait{800};
// Raw path, one address (the window's sweep, on its own packet socket or the helper's): a
// request at 0 ms and a repeat at 100 ms, the answer awaited until 450 ms. A host that answers
// 300 ms late (to the first request or to the repeat) or only to a repeated request is still
// found; a silent address costs two frames, as many as a common ARP scanner sends it, and
// 0.45 s, so a /24 takes about a third of that scanner's time (docs/performance.md).
inline constexpr std::chrono::milliseconds ProbeRepeatInterval{100};
inline constexpr int ProbeRequestCount = 2;
inline constexpr std::chrono::milliseconds ProbeWait{450};
// Kernel path: the kernel broadcasts at 0 s and after retrans_time (1 s by default); the wait,
// from the caller's first send, covers both and 150 ms for the answer to the second (a host that
// answers 300 ms late is in by its answer to the first). A stale entry gets the same wait for its
// host's reply (arp/kernel/arp_reply_check.h), asked again this often in case a packet is lost.
inline constexpr std::chrono::milliseconds KernelResolveWait{1150};
inline constexpr std::chrono::milliseconds KernelStaleResend{500};
// Kernel path: the first sends of concurrent callers leave at least this far apart, so that the
// broadcasts they cause reach every host even on a busy machine (docs/arp.md: closer spacings
// lost requests in the lab and missed the host that answers only a repeat). They go only while
// the neighbour table has room (arp/kernel/neighbour_room.h).
inline constexpr std::chrono::microseconds KernelSendSpacing{2000};

// Real ARP over a packet socket; nothing when the process may not open one (no CAP_NET_RAW).
std::unique_ptr<ArpResolver> makeRawArpResolver();
// The kernel's own resolution, followed over rtnetlink; needs no privileges.
std::unique_ptr<ArpResolver> makeKernelArpResolver();
// The path a sweep takes is chosen by makeSystemArpResolver (arp/arp_system.h).

} // namespace trellion::arp
