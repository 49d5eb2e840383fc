#include "cli/scan_hosts.h"

#include "results/host_cells.h"

#include <algorithm>

namespace trellion::cli {

const char* roleKey(Role role)
{
    switch (role) {
    case Role::Local:
        return "local";
    case Role::Gateway:
        return "gateway";
    case Role::None:
        break;
    }
    return "";
}

const char* markKey(Mark mark)
{
    switch (mark) {
    case Mark::New:
        return "new";
    case Mark::Gone:
        return "gone";
    case Mark::Changed:
        return "changed";
    case Mark::Unchanged:
        break;
    }
    return "unchanged";
}

std::optional<ShownName> shownName(const ScanHost& host)
{
    if (host.ownName) {
        return ShownName{*host.ownName, "local"};
    }
    if (const std::optional<names::NameSource> source = host.names.firstSource()) {
        return ShownName{*host.names.from(*source), names::sourceKey(*source)};
    }
    return std::nullopt;
}

results::ReportRow listRow(const ScanHost& host)
{
    if (host.mark == Mark::Gone) {
        const std::optional<ShownName> shown = shownName(host);
        return {scan::ipv4ToText(host.address), shown ? shown->name : std::string(),
                scan::macToText(host.mac), ""};
    }
    return results::hostCells(host);
}

void sortByAddress(std::vector<ScanHost>& hosts)
{
    std::stable_sort(hosts.begin(), hosts.end(),
                     [](const ScanHost& a, const ScanHost& b) { return a.address < b.address; });
}

} // namespace trellion::cli
