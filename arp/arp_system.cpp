#include "arp/arp_system.h"

#include "arp/helper/arp_helper_install.h"
#include "arp/helper/arp_helper_resolver.h"

namespace trellion::arp {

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

const char* arpPathName(ArpPath path)
{
    switch (path) {
    case ArpPath::Raw:
        return "raw";
    case ArpPath::Helper:
        return "helper";
    case ArpPath::Kernel:
        return "kernel";
    case ArpPath::Other:
        break;
    }
    return "other";
}

} // namespace trellion::arp
