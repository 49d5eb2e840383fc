/*
 * Picks the first name present, DNS before mDNS before NetBIOS, testing presence only, not whether
 * the text is empty.
 */
#include "inventory/shown_name.h"

namespace trellion::inventory {

ShownName shownName(const names::HostNames& names)
{
    if (names.dns) {
        return {*names.dns, "dns"};
    }
    if (names.mdns) {
        return {*names.mdns, "mdns"};
    }
    if (names.netbios) {
        return {*names.netbios, "netbios"};
    }
    return {};
}

} // namespace trellion::inventory
