#pragma once

#include "devices/device_types.h"

#include <string>
#include <utility>
#include <vector>

// The event rule: what a recorded sweep's events and marks are, from what the sweep saw and what
// the store knew of its network before (docs/devices.md has the rules). Plain values in and
// out; the store reads what it needs, asks, and writes what comes back.
namespace trellion::devices {

// One host of a sweep as the store keeps it.
struct AnsweringHost
{
    scan::Ipv4 address = 0;
    std::string mac; // "02-00-C6-33-64-07", as the store writes it
    bool locallyAdministered = false;
    std::optional<std::string> vendor;
    names::HostNames names;
};

// What the store knew of the sweep's network before the sweep.
struct NetworkBefore
{
    std::int64_t networkId = 0;
    std::string subnet;
    // The network was made for this sweep: its first sweep only takes stock.
    bool firstSweep = false;
    // The network was recognised by its devices with another gateway MAC than the one that
    // answers now: that MAC.
    std::optional<std::string> formerGatewayMac;
    // The ranges earlier whole sweeps of the network asked.
    std::vector<std::pair<scan::Ipv4, scan::Ipv4>> askedBefore;
    // Every device of the network.
    std::vector<Device> devices;
};

// What the sweep saw.
struct SweepSeen
{
    Time started = 0;
    scan::Ipv4 first = 0;
    scan::Ipv4 last = 0;
    bool complete = true;
    std::optional<scan::Ipv4> gatewayAddress;
    std::vector<AnsweringHost> hosts; // as answeringHosts gives them
};

// What the sweep makes of it.
struct SweepFindings
{
    // In the order derived; each with its device as it is after the sweep (names and vendor
    // taken from the sweep), without the id the store gives it.
    std::vector<DeviceEvent> events;
    std::vector<AddressMark> marks; // by address
    // The devices that are not present from this sweep on (gone, or their address taken).
    std::vector<std::string> nowAbsent;
};

// The hosts of a sweep the store keeps: one MAC per address and one address per MAC (the
// first answer counts, the gateway's before all others), within the range asked, by address.
std::vector<AnsweringHost> answeringHosts(const SweepRecord& sweep);

SweepFindings findingsOf(const NetworkBefore& before, const SweepSeen& seen);

} // namespace trellion::devices
