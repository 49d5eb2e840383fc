#include "platform/arp.h"

namespace trellion::platform {
namespace {

// Until the packet and neighbour-table paths land: every request fails.
class NoArpResolver final : public ArpResolver
{
public:
    ArpAnswer resolve(std::uint32_t, const std::atomic<bool>&) override { return {}; }
};

} // namespace

std::unique_ptr<ArpResolver> makeSystemArpResolver()
{
    return std::make_unique<NoArpResolver>();
}

} // namespace trellion::platform
