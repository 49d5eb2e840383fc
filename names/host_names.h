#pragma once

#include <optional>
#include <string>

namespace trellion::names {

// Where a host's name came from, in the order the sources are preferred.
enum class NameSource
{
    Dns,     // the system's reverse lookup
    Mdns,    // the host's own multicast-DNS responder
    Netbios, // the host's NetBIOS node status
};

const char* sourceKey(NameSource source); // "dns", "mdns", "netbios"

// Every name one host was given, one per source; each absent when that source gave none.
struct HostNames
{
    std::optional<std::string> dns;
    std::optional<std::string> mdns;
    std::optional<std::string> netbios;

    const std::optional<std::string>& from(NameSource source) const;
    // The first of DNS, mDNS and NetBIOS that gave a name.
    std::optional<NameSource> firstSource() const;

    bool operator==(const HostNames&) const = default;
};

} // namespace trellion::names
