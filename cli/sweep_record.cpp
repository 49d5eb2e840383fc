/*
 * Carries a sweep between its report and the device store, in both directions. sweepRecordOf
 * reduces the report to the record the store takes, and takeRecording brings the store's answer
 * back into the report as events, labels and, on request, marks. Addresses marked as gone have no
 * host in the sweep, so they are added as hosts built from the stored device.
 */
#include "cli/sweep_record.h"

#include "mac_vendors/mac_vendors.h"
#include "platform/adapters.h"
#include "scan/mac_address.h"

#include <map>

namespace trellion::cli {

devices::SweepConditions sweepConditions(const ScanReport& report, bool stopped)
{
    // The closing adapter reading is taken at the moment of this call, so the call belongs right
    // after the sweep.
    return {stopped, report.pathFailed, report.adaptersAtStart,
            platform::systemAdapterSource().readAdapters()};
}

devices::SweepRecord sweepRecordOf(const ScanReport& report, devices::Time started,
                                   const devices::SweepConditions& conditions,
                                   std::optional<scan::Ipv4> gateway)
{
    devices::SweepRecord sweep;
    sweep.started = started;
    sweep.first = report.first;
    sweep.last = report.last;
    sweep.path = report.path;
    sweep.gatewayAddress = gateway;
    for (const ScanHost& host : report.hosts) {
        // A gone host did not answer; recording it would make the store take it as seen.
        if (host.mark == Mark::Gone) {
            continue;
        }
        // Copies the engine's part of the host, so the resets below leave the report as it is.
        sweep::SweptHost swept = host;
        // This machine's own name is not one the network gave.
        swept.ownName.reset();
        // "locally administered" is what the registry says of no registry entry.
        if (swept.vendor == mac_vendors::LocallyAdministeredText) {
            swept.vendor.reset();
        }
        sweep.hosts.push_back(std::move(swept));
    }
    // Comes last because isWholeSweep is given the record itself, with its range and hosts filled
    // in.
    sweep.complete = devices::isWholeSweep(conditions, sweep);
    return sweep;
}

void takeRecording(ScanReport& report, const devices::RecordedSweep& recorded,
                   const std::vector<devices::Device>& devices, bool withMarks)
{
    report.recorded = true;
    report.events = recorded.events;
    std::map<std::string, const devices::Device*> byMac;
    for (const devices::Device& device : devices) {
        // emplace keeps the first device when a MAC address appears twice in the list. The map
        // points into devices, which must not change meanwhile.
        byMac.emplace(device.mac, &device);
    }
    for (ScanHost& host : report.hosts) {
        if (const auto found = byMac.find(scan::macToText(host.mac)); found != byMac.end()) {
            host.label = found->second->label;
        }
    }
    if (!withMarks) {
        return;
    }
    report.markedFromStore = true;
    // These pointers lead into report.hosts, so nothing may be appended to it while the marks are
    // applied: a reallocation would leave them dangling. That is why gone hosts are gathered in a
    // vector of their own.
    std::map<scan::Ipv4, ScanHost*> byAddress;
    for (ScanHost& host : report.hosts) {
        byAddress.emplace(host.address, &host);
    }
    std::vector<ScanHost> gone;
    for (const devices::AddressMark& mark : recorded.marks) {
        const auto found = byAddress.find(mark.address);
        if (mark.status == devices::AddressStatus::Gone) {
            // A host already in the report at this address is not doubled, and without the stored
            // device there is nothing to show.
            if (found != byAddress.end() || !mark.goneDevice) {
                continue;
            }
            const devices::Device& device = *mark.goneDevice;
            ScanHost host;
            host.address = mark.address;
            // The store keeps the MAC address as text; it is read back here, as any input.
            host.mac = scan::parseMac(device.mac).value_or(scan::MacAddress{});
            // Puts back the text that sweepRecordOf removes before recording. A device with
            // neither a vendor nor a locally administered address gets no vendor.
            host.vendor = device.vendor ? device.vendor
                          : device.locallyAdministered
                              ? std::optional<std::string>(mac_vendors::LocallyAdministeredText)
                              : std::nullopt;
            host.names = device.names;
            host.label = device.label;
            host.mark = Mark::Gone;
            gone.push_back(std::move(host));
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
        // Dealt with above, before the switch; named here so that the switch covers each status.
        case devices::AddressStatus::Gone:
            break;
        }
    }
    for (ScanHost& host : gone) {
        report.hosts.push_back(std::move(host));
    }
    // The gone hosts were appended at the end, so sorting puts them among the others.
    sortByAddress(report.hosts);
}

} // namespace trellion::cli
