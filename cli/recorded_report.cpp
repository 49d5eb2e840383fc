/*
 * Merges what the device store recorded about a sweep into the report: events and labels, and on
 * request a mark for each address the store has a status for. Hosts are matched to labels by MAC
 * address and to marks by IP address. Devices gone from their address become extra rows, and the
 * report is sorted again at the end.
 */
#include "cli/recorded_report.h"

#include "mac_vendors/mac_vendors.h"

#include <map>

namespace trellion::cli {
namespace {

// A device gone from its address, as a row of the report.
ScanHost goneHost(scan::Ipv4 address, const devices::Device& device)
{
    ScanHost host;
    host.address = address;
    host.mac = device.macBytes;
    // A known vendor wins; failing that, a locally administered address gets its fixed text, and
    // otherwise the vendor stays empty.
    host.vendor = device.vendor ? device.vendor
                  : device.locallyAdministered
                      ? std::optional<std::string>(mac_vendors::LocallyAdministeredText)
                      : std::nullopt;
    host.names = device.names;
    host.label = device.label;
    host.mark = Mark::Gone;
    return host;
}

} // namespace

void takeRecording(ScanReport& report, const recording::SweepOutcome& outcome, bool withMarks)
{
    // Leaves the report untouched, with recorded not set here.
    if (!outcome.recorded) {
        return;
    }
    const devices::RecordedSweep& recorded = *outcome.recorded;
    report.recorded = true;
    report.events = recorded.events;
    const std::map<scan::MacAddress, std::string> labels = outcome.labels();
    for (ScanHost& host : report.hosts) {
        const auto found = labels.find(host.mac);
        host.label = found != labels.end() ? std::optional(found->second) : std::nullopt;
    }
    if (!withMarks) {
        return;
    }
    report.markedFromStore = true;
    // These pointers into report.hosts hold only while the vector does not grow, so gone hosts are
    // gathered apart and appended after the last lookup.
    std::map<scan::Ipv4, ScanHost*> byAddress;
    for (ScanHost& host : report.hosts) {
        byAddress.emplace(host.address, &host);
    }
    std::vector<ScanHost> gone;
    for (const devices::AddressMark& mark : recorded.marks) {
        const auto found = byAddress.find(mark.address);
        if (mark.status == devices::AddressStatus::Gone) {
            // A gone device gets a row only where no host answered at that address, which keeps
            // one row per address.
            if (found == byAddress.end() && mark.goneDevice) {
                gone.push_back(goneHost(mark.address, *mark.goneDevice));
            }
            continue;
        }
        if (found == byAddress.end()) {
            continue;
        }
        switch (mark.status) {
        case devices::AddressStatus::New:
            found->second->mark = Mark::New;
            break;
        case devices::AddressStatus::Changed:
            found->second->mark = Mark::Changed;
            found->second->previousMac = mark.previousMac;
            break;
        case devices::AddressStatus::Unchanged:
            found->second->mark = Mark::Unchanged;
            break;
        case devices::AddressStatus::Gone:
            break;
        }
    }
    for (ScanHost& host : gone) {
        report.hosts.push_back(std::move(host));
    }
    sortByAddress(report.hosts);
}

} // namespace trellion::cli
