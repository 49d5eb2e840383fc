#pragma once

#include "arp/arp.h"
#include "cli/scan_options.h"

#include <memory>
#include <string>

namespace trellion::cli {

struct ResolverChoice
{
    std::unique_ptr<platform::ArpResolver> resolver; // null when the path cannot be used
    std::string error;                               // then one sentence saying why
};

// The resolver for the chosen path. helperPath: the helper program, empty when none was
// found. Automatic takes the same order as the window: raw, helper, kernel.
ResolverChoice chooseResolver(PathChoice choice, const std::string& helperPath);

// "raw", "helper" or "kernel".
const char* pathKey(platform::ArpPath path);

} // namespace trellion::cli
