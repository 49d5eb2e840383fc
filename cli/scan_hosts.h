#pragma once

#include "devices/device_types.h"
#include "mac_vendors/mac_vendors.h"
#include "names/host_names.h"
#include "report/report_writers.h"
#include "scan/ipv4.h"
#include "scan/local_network.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace trellion::cli {

enum class Role
{
    None,
    Local,   // this machine
    Gateway, // the default gateway of the first usable adapter
};

// How a host compares with the previous sweep.
enum class Mark
{
    New,       // not in the previous sweep
    Gone,      // in the previous sweep, absent now
    Changed,   // the same address with another MAC address
    Unchanged, // the same address with the same MAC address
};

const char* roleKey(Role role); // "local", "gateway"; empty for none
const char* markKey(Mark mark); // "new", "gone", "changed", "unchanged"

struct ScanHost
{
    std::string address;
    std::string mac; // "02-00-C6-33-64-07", as the window writes it
    std::optional<std::string> vendor;
    names::HostNames names;
    std::optional<std::string> ownName; // this machine's own host name (asked of nobody)
    Role role = Role::None;
    std::optional<Mark> mark;
    std::optional<std::string> previousMac; // for Changed
    std::optional<std::string> label;       // the user's, from the device store
    results::ReportRow reportRow; // the four cells exactly as the window's list holds them
};

// The name to show first and where it came from ("local", "dns", "mdns", "netbios").
struct ShownName
{
    std::string name;
    std::string source;
};
std::optional<ShownName> shownName(const ScanHost& host);

struct ScanReport
{
    scan::Ipv4 first = 0;
    scan::Ipv4 last = 0;
    std::string path;        // "raw", "helper", "kernel"
    bool pathFailed = false; // the path could not carry the sweep out: it found nothing
    // The adapter table as the sweep began (devices::isWholeSweep); nothing when unread.
    std::optional<std::vector<platform::AdapterRecord>> adaptersAtStart;
    std::string started; // UTC, "2024-05-01T12:00:00Z"
    double seconds = 0;
    std::vector<ScanHost> hosts; // by address
    std::optional<std::string> comparedWith;
    // Marked against the device store's last sweep of each address (without comparedWith).
    bool markedFromStore = false;
    bool recorded = false;                    // in the device store
    std::vector<devices::DeviceEvent> events; // what recording it gave
};

// One host from its row of the sweep, the names collected for it and the vendor registry
// (none when vendors are not wanted).
ScanHost hostFromRow(const results::ReportRow& row,
                     const std::map<std::string, names::HostNames>& names,
                     const mac_vendors::MacVendors* vendors, const scan::LocalNetworkInfo& local);

void sortByAddress(std::vector<ScanHost>& hosts);

} // namespace trellion::cli
