#include "platform/adapters.h"

#include <regex>

namespace trellion::platform {

std::string describeInterface(const std::string& name, const std::string& vendorModel,
                              const std::string& driver)
{
    // VMware's host-only and NAT networks appear as vmnet1, vmnet8 ... without a device.
    static const std::regex vmnet("vmnet([0-9]+)");
    std::smatch match;
    if (vendorModel.empty() && std::regex_match(name, match, vmnet)) {
        return "VMware Virtual Ethernet Adapter for VMnet" + match[1].str();
    }
    if (!vendorModel.empty()) {
        return vendorModel;
    }
    if (!driver.empty()) {
        return driver;
    }
    return name;
}

} // namespace trellion::platform
