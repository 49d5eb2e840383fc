#pragma once

#include "devices/device_types.h"
#include "results/report_row.h"
#include "scan/ipv4.h"
#include "sweep/swept_host.h"

#include <optional>
#include <string>
#include <vector>

namespace trellion::cli {

using sweep::Role;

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

// A swept host (or one of an earlier sweep, gone now) with what comparing and recording add.
struct ScanHost : sweep::SweptHost
{
    std::optional<Mark> mark;
    std::optional<std::string> previousMac; // for Changed, as the store or the file wrote it
    std::optional<std::string> label;       // the user's, from the device store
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
    std::string path;    // "raw", "helper", "kernel"
    std::string started; // UTC, "2024-05-01T12:00:00Z"
    double seconds = 0;
    std::vector<ScanHost> hosts; // by address
    std::optional<std::string> comparedWith;
    // Marked against the device store's last sweep of each address (without comparedWith).
    bool markedFromStore = false;
    bool recorded = false;                    // in the device store
    std::vector<devices::DeviceEvent> events; // what recording it gave
};

// The four cells of the host's row exactly as the window's list holds them; a gone host has
// its shown name and no description.
results::ReportRow listRow(const ScanHost& host);

void sortByAddress(std::vector<ScanHost>& hosts);

} // namespace trellion::cli
