/*
 * Builds hosts from the window's result rows and gives the keys and the name by which the output
 * formats show them. hostFromRow reads role, names and vendor out of a row and the lookups passed
 * in, and shownName later picks one name from what it stored. sortByAddress puts the finished list
 * in numeric order.
 */
#include "cli/scan_hosts.h"

#include "scan/host_probe.h"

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
    // The machine's own name wins over looked-up ones; after that firstSource decides which lookup
    // is shown.
    if (host.ownName) {
        return ShownName{*host.ownName, "local"};
    }
    if (const std::optional<names::NameSource> source = host.names.firstSource()) {
        return ShownName{*host.names.from(*source), names::sourceKey(*source)};
    }
    return std::nullopt;
}

ScanHost hostFromRow(const results::ReportRow& row,
                     const std::map<std::string, names::HostNames>& names,
                     const mac_vendors::MacVendors* vendors, const scan::LocalNetworkInfo& local)
{
    ScanHost host;
    host.address = row[0];
    host.mac = row[2];
    host.reportRow = row;
    // The role is recognised by the exact text of the fourth cell, so these constants must be the
    // ones the probe writes there.
    host.role = row[3] == scan::LocalSystemText ? Role::Local
                : row[3] == scan::RouterText    ? Role::Gateway
                                                : Role::None;
    // The probe names this machine itself, without a lookup, when it knows its name.
    if (host.role == Role::Local && !local.hostName.empty()) {
        host.ownName = local.hostName;
    } else if (const auto found = names.find(host.address); found != names.end()) {
        host.names = found->second;
    }
    // A null vendors table or a MAC address that does not parse leaves the vendor unset, which
    // formatJson writes as null.
    if (vendors != nullptr) {
        if (const std::optional<scan::MacAddress> mac = scan::parseMac(host.mac)) {
            host.vendor = vendors->vendorOf(*mac);
        }
    }
    return host;
}

void sortByAddress(std::vector<ScanHost>& hosts)
{
    std::stable_sort(hosts.begin(), hosts.end(), [](const ScanHost& a, const ScanHost& b) {
        return scan::ipv4FromText(a.address) < scan::ipv4FromText(b.address);
    });
}

} // namespace trellion::cli
