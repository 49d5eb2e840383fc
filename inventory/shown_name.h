#pragma once

#include "names/host_names.h"

#include <string>

namespace trellion::inventory {

// The name a device is listed by, and the source it came from ("dns", "mdns", "netbios"):
// the first source that has one, in that order; both empty when none has.
struct ShownName
{
    std::string name;
    std::string source;
};

ShownName shownName(const names::HostNames& names);

} // namespace trellion::inventory
