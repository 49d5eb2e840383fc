#pragma once

#include "arp/arp.h"
#include "arp/helper/arp_helper_child.h"
#include "cli/scan_options.h"

#include <memory>
#include <string>

namespace trellion::cli {

struct ResolverChoice
{
    std::unique_ptr<arp::ArpResolver> resolver; // null when the path cannot be used
    std::string error;                          // then one sentence saying why
};

// The resolver for the chosen path. helperPath: the helper program, empty when none was
// found. Automatic takes the same order as the window: raw, helper, kernel.
ResolverChoice chooseResolver(PathChoice choice, const std::string& helperPath);

// One sentence for why the helper at path serves no sweep, with what helps.
std::string helperRefusal(const std::string& path, arp::HelperUnavailable why);

// The sentence for --path raw in a process without CAP_NET_RAW.
extern const char RawPathRefusal[];

} // namespace trellion::cli
