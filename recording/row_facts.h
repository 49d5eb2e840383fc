#pragma once

#include "devices/device_types.h"
#include "devices/sweep_wholeness.h"
#include "names/host_names.h"
#include "results/host_facts.h"
#include "scan/local_network.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

// From what one sweep of the window found to the device store's record and back to the rows.
namespace trellion::recording {

// One host that answered, with what the sweep learnt of it beyond its row.
struct SweptDevice
{
    scan::Ipv4 address = 0;
    std::string mac; // "02-00-C6-33-64-07"
    names::HostNames names;
    // The registry's holder of the MAC's block, or "locally administered"; nothing when unknown.
    std::optional<std::string> vendor;
};

// The sweep around its hosts.
struct SweepFrame
{
    devices::Time started = 0;
    scan::Ipv4 first = 0;
    scan::Ipv4 last = 0;
    std::string path; // "raw", "helper", "kernel"
    std::optional<scan::Ipv4> gateway;
    devices::SweepConditions conditions; // whether it can say who is away
};

// The sweep as the store takes it; whole or not by devices::isWholeSweep.
devices::SweepRecord sweepRecordOf(const std::vector<SweptDevice>& hosts, const SweepFrame& frame);

// The facts of every host's row: names with their sources, vendor and private MAC from the
// sweep; with a recording, the label and sightings of its device and the row's mark.
std::map<scan::Ipv4, results::HostFacts> rowFacts(const std::vector<SweptDevice>& hosts,
                                                  const devices::RecordedSweep* recorded,
                                                  const std::vector<devices::Device>& devices);

} // namespace trellion::recording
