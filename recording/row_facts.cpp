/*
 * Turns sweep results into the device store's record, and a recording back into rows.
 * sweepRecordOf prepares what is to be stored; rowFacts joins each host with its device by MAC and
 * with its mark by address, the marks coming from marksOf. Both leave out a vendor that
 * isRegistryVendor rejects, so the two agree on what counts as one.
 */
#include "recording/row_facts.h"

#include "mac_vendors/mac_vendors.h"

#include <set>

namespace trellion::recording {
namespace {

std::vector<results::SourcedName> sourcedNames(const names::HostNames& names)
{
    std::vector<results::SourcedName> sourced;
    if (names.dns) {
        sourced.push_back({"DNS", *names.dns});
    }
    if (names.mdns) {
        sourced.push_back({"mDNS", *names.mdns});
    }
    if (names.netbios) {
        sourced.push_back({"NetBIOS", *names.netbios});
    }
    return sourced;
}

bool isRegistryVendor(const std::optional<std::string>& vendor)
{
    // The vendor field can hold this fixed text in place of a real vendor; a host with no vendor
    // gives false as well.
    return vendor && *vendor != mac_vendors::LocallyAdministeredText;
}

// The marks of one recording, by address.
std::map<scan::Ipv4, std::pair<results::RowMark, std::optional<std::string>>>
marksOf(const devices::RecordedSweep& recorded)
{
    // The events are gathered before the marks are read, because a mark's status alone cannot tell
    // a new device from a known one at a new address.
    std::set<std::string> newMacs;
    std::optional<devices::DeviceEvent> gatewayChange;
    for (const devices::DeviceEvent& event : recorded.events) {
        if (event.kind == devices::EventKind::New) {
            newMacs.insert(event.mac);
        } else if (event.kind == devices::EventKind::GatewayChanged) {
            // If there are several gateway changes, the last one wins.
            gatewayChange = event;
        }
    }
    std::map<scan::Ipv4, std::pair<results::RowMark, std::optional<std::string>>> marks;
    for (const devices::AddressMark& mark : recorded.marks) {
        // An address nobody held before, taken by a device known at another address, is no
        // newcomer: only a device's first sighting on the network is.
        if (mark.status == devices::AddressStatus::New && newMacs.count(mark.mac) != 0) {
            marks[mark.address] = {results::RowMark::New, std::nullopt};
        } else if (mark.status == devices::AddressStatus::Changed) {
            marks[mark.address] = {results::RowMark::MacChanged, mark.previousMac};
        }
    }
    if (gatewayChange) {
        // Written last so that it replaces a New or MacChanged mark at the same address. It also
        // marks the gateway when the loop above gave that address none.
        marks[gatewayChange->address] = {results::RowMark::GatewayChanged, gatewayChange->previous};
    }
    return marks;
}

} // namespace

devices::SweepRecord sweepRecordOf(const std::vector<sweep::SweptHost>& hosts,
                                   const SweepFrame& frame)
{
    devices::SweepRecord sweep;
    sweep.started = frame.started;
    sweep.first = frame.first;
    sweep.last = frame.last;
    sweep.path = frame.path;
    sweep.gatewayAddress = frame.gateway;
    sweep.hosts = hosts;
    // This edits the record's copy; the caller's hosts keep their vendor text.
    for (sweep::SweptHost& host : sweep.hosts) {
        if (!isRegistryVendor(host.vendor)) {
            host.vendor.reset();
        }
    }
    // Comes last because isWholeSweep is given the record itself and needs its range, gateway and
    // hosts filled in.
    sweep.complete = devices::isWholeSweep(frame.conditions, sweep);
    return sweep;
}

std::map<scan::Ipv4, results::HostFacts> rowFacts(const std::vector<sweep::SweptHost>& hosts,
                                                  const devices::RecordedSweep* recorded,
                                                  const std::vector<devices::Device>& devices)
{
    std::map<std::string, const devices::Device*> byMac;
    for (const devices::Device& device : devices) {
        // The map points into the devices argument and copies nothing. Should two devices share a
        // MAC, the first in the list is used.
        byMac.emplace(device.mac, &device);
    }
    const auto marks =
        recorded ? marksOf(*recorded)
                 : std::map<scan::Ipv4, std::pair<results::RowMark, std::optional<std::string>>>{};
    std::map<scan::Ipv4, results::HostFacts> facts;
    for (const sweep::SweptHost& host : hosts) {
        // Hosts with the same address share one row, which each of them writes in turn.
        results::HostFacts& row = facts[host.address];
        row.names = sourcedNames(host.names);
        if (isRegistryVendor(host.vendor)) {
            row.vendor = host.vendor;
        }
        row.privateMac = scan::isLocallyAdministered(host.mac);
        // Devices are keyed by MAC as text, so the host's binary MAC is converted first. A host
        // without a device keeps the default label and sightings.
        if (const auto found = byMac.find(scan::macToText(host.mac)); found != byMac.end()) {
            row.label = found->second->label;
            row.firstSeen = found->second->firstSeen;
            row.lastSeen = found->second->lastSeen;
            // The device may owe its first sighting to this very sweep, so an equal time does not
            // count: with a sweep started at 1000, a device first seen at 900 was seen before, one
            // first seen at 1000 was not.
            row.seenBefore = recorded && found->second->firstSeen < recorded->started;
        }
        if (const auto mark = marks.find(host.address); mark != marks.end()) {
            row.mark = mark->second.first;
            row.previousMac = mark->second.second;
        }
    }
    return facts;
}

} // namespace trellion::recording
