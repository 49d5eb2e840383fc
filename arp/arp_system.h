#pragma once

#include "arp/helper/arp_helper_child.h"
#include "arp/helper/arp_helper_install.h"
#include "arp/helper/arp_helper_range_sweep.h"
#include "arp/helper/arp_helper_resolver.h"
#include "arp/shared/arp_resolver.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

// The choice of the path a sweep's ARP requests take.
namespace trellion::arp {

// The path asked for: the best one open to this process, or one named.
enum class PathChoice
{
    Automatic, // raw, else the helper, else the kernel's
    Raw,
    Helper,
    Kernel,
};

// The sentence for the raw path asked for in a process without CAP_NET_RAW.
inline constexpr char RawPathRefusal[] =
    "The raw ARP path needs CAP_NET_RAW, which this process does not hold; run as root, or use "
    "--path helper or --path kernel.";

// How a sweep of one size tries the paths that need more than the kernel. Each try keeps what
// it opened for the sweep (a resolver, a packet socket's verdict, a helper started early).
struct ArpPathTries
{
    std::function<bool()> raw; // true: this process may send its own requests
    // Starts the helper at the path; nothing when it serves, else why it does not.
    std::function<std::optional<HelperUnavailable>(const std::string& helperPath)> helper;
};

struct ArpPathVerdict
{
    ArpPath path = ArpPath::Kernel;
    std::string refusal; // not empty: no path can be taken, and this one sentence says why
};

// The one choice of path for every sweep, narrow (one resolver for a /24) or wide (one sender
// and one reader): raw when asked for or automatic and open; the kernel when asked for, or
// automatic without a helper or with one that does not serve (a helper costs time, not hosts);
// else the helper. helperPath: the helper program, empty when none was found.
ArpPathVerdict chooseArpPath(PathChoice choice, const std::string& helperPath,
                             const ArpPathTries& tries);

// The resolver of a narrow sweep on the chosen path; null with the refusal when there is none.
// A helper resolver hands its questions to the kernel path when it breaks down.
struct ArpResolverChoice
{
    std::unique_ptr<ArpResolver> resolver;
    std::string refusal;
};
ArpResolverChoice chooseArpResolver(PathChoice choice, const std::string& helperPath);

// The best path open to this process: raw when it may open a packet socket itself (root or
// CAP_NET_RAW), else the helper program installed next to Trellion when it holds the right
// (trellion-arp-helper, see arp/helper/arp_helper_resolver.h), else the kernel path.
std::unique_ptr<ArpResolver> makeSystemArpResolver();

// The same with the helper at helperPath (empty: no helper).
std::unique_ptr<ArpResolver> makeSystemArpResolver(const std::string& helperPath);

// "raw", "helper", "kernel" or "other", as trellion-scan's JSON and the benchmarks print it.
const char* arpPathName(ArpPath path);

} // namespace trellion::arp
