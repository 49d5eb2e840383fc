/*
 * Ties each name source to its key and to its field in HostNames; firstSource looks through from()
 * in order of preference.
 */
#include "names/host_names.h"

namespace trellion::names {

const char* sourceKey(NameSource source)
{
    switch (source) {
    case NameSource::Dns:
        return "dns";
    case NameSource::Mdns:
        return "mdns";
    case NameSource::Netbios:
        return "netbios";
    }
    return "";
}

const std::optional<std::string>& HostNames::from(NameSource source) const
{
    switch (source) {
    case NameSource::Mdns:
        return mdns;
    case NameSource::Netbios:
        return netbios;
    case NameSource::Dns:
        break;
    }
    return dns;
}

std::optional<NameSource> HostNames::firstSource() const
{
    // The list's order is the preference: with mdns and netbios set and dns absent, this returns
    // Mdns.
    for (const NameSource source : {NameSource::Dns, NameSource::Mdns, NameSource::Netbios}) {
        if (from(source)) {
            return source;
        }
    }
    return std::nullopt;
}

} // namespace trellion::names
