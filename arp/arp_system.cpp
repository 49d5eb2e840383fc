#include "arp/arp_system.h"

#include "arp/arp_helper_client.h"

namespace trellion::platform {

std::unique_ptr<ArpResolver> makeSystemArpResolver(const std::string& helperPath)
{
    if (auto raw = makeRawArpResolver()) {
        return raw;
    }
    if (auto helper = makeHelperArpResolver(helperPath, makeKernelArpResolver())) {
        return helper;
    }
    return makeKernelArpResolver();
}

std::unique_ptr<ArpResolver> makeSystemArpResolver()
{
    return makeSystemArpResolver(findArpHelper());
}

} // namespace trellion::platform
