#include "cli/arp_path_choice.h"

#include "arp/arp_helper_client.h"
#include "arp/arp_system.h"

#include <unistd.h>

namespace trellion::cli {

ResolverChoice chooseResolver(PathChoice choice, const std::string& helperPath)
{
    switch (choice) {
    case PathChoice::Automatic:
        return {platform::makeSystemArpResolver(helperPath), {}};
    case PathChoice::Raw:
        if (auto raw = platform::makeRawArpResolver()) {
            return {std::move(raw), {}};
        }
        return {nullptr, "The raw ARP path needs CAP_NET_RAW, which this process does not "
                         "hold; run as root, or use --path helper or --path kernel."};
    case PathChoice::Helper:
        if (helperPath.empty()) {
            return {nullptr, "No trellion-arp-helper was found beside trellion-scan; give its "
                             "place with --helper FILE."};
        }
        if (::access(helperPath.c_str(), X_OK) != 0) {
            return {nullptr, "No ARP helper program can be started at " + helperPath + "."};
        }
        // A helper that breaks down during the sweep hands its questions to the kernel, as it
        // does for the window: a broken helper costs time, not hosts.
        if (auto helper =
                platform::makeHelperArpResolver(helperPath, platform::makeKernelArpResolver())) {
            return {std::move(helper), {}};
        }
        return {nullptr, "The ARP helper " + helperPath +
                             " holds no right to send ARP requests (grant it once with: sudo "
                             "setcap cap_net_raw+ep " +
                             helperPath + ")."};
    case PathChoice::Kernel:
        return {platform::makeKernelArpResolver(), {}};
    }
    return {};
}

const char* pathKey(platform::ArpPath path)
{
    switch (path) {
    case platform::ArpPath::Raw:
        return "raw";
    case platform::ArpPath::Helper:
        return "helper";
    case platform::ArpPath::Kernel:
        return "kernel";
    case platform::ArpPath::Other:
        break;
    }
    return "other";
}

} // namespace trellion::cli
