/*
 * Builds a host's finished list row: address and MAC become text, listName is taken as it is, and
 * the role picks a fixed description or none.
 */
#include "results/host_cells.h"

namespace trellion::results {

const char* descriptionOf(sweep::Role role)
{
    switch (role) {
    case sweep::Role::Local:
        return LocalSystemText;
    case sweep::Role::Gateway:
        return RouterText;
    case sweep::Role::None:
        break;
    }
    return "";
}

ReportRow hostCells(const sweep::SweptHost& host)
{
    return {scan::ipv4ToText(host.address), host.listName, scan::macToText(host.mac),
            descriptionOf(host.role)};
}

} // namespace trellion::results
