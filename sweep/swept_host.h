#pragma once

#include "names/host_names.h"
#include "scan/ipv4.h"
#include "scan/mac_address.h"

#include <optional>
#include <string>

namespace trellion::sweep {

// What a host is to this machine, known from the machine's own addresses and its default
// gateway when the host answered, never from a text shown about it.
enum class Role
{
    None,
    Local,   // one of this machine's own addresses
    Gateway, // the default gateway
};

// One host that answered a sweep. The one value that goes from the probe to the store, the
// window's list and every output format; each of those makes its own text of it.
struct SweptHost
{
    scan::Ipv4 address = 0;
    scan::MacAddress mac{};
    Role role = Role::None;
    // The names the network gave, one per source; all empty when names were not asked.
    names::HostNames names;
    // The name the window's list shows: the first answer of the sources asked, its first letter
    // upper-cased, or this machine's own name for the Local host; empty when none answered.
    std::string listName;
    // This machine's own host name, for the Local host; asked of nobody.
    std::optional<std::string> ownName;
    // The IEEE registry's holder of the MAC's block, or "locally administered"; looked up
    // when the sweep is recorded, nothing when unknown.
    std::optional<std::string> vendor;
};

} // namespace trellion::sweep
