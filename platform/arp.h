#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

namespace trellion::platform {

struct ArpAnswer
{
    bool ok = false;
    std::array<std::uint8_t, 6> mac{};
    int length = 0; // bytes of the hardware address reported
};

// A blocking ARP request with a bounded wait. Thread-safe: one instance serves many
// concurrent callers.
class ArpResolver
{
public:
    virtual ~ArpResolver() = default;
    // target in host order. Fails quickly for an address on no local subnet.
    virtual ArpAnswer resolve(std::uint32_t target, const std::atomic<bool>& stopRequested) = 0;
};

// Raw ARP when the process may use a packet socket, otherwise the kernel's own resolution.
std::unique_ptr<ArpResolver> makeSystemArpResolver();

} // namespace trellion::platform
