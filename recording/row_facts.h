#pragma once

#include "devices/device_types.h"
#include "devices/sweep_wholeness.h"
#include "results/host_facts.h"
#include "sweep/swept_host.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

// From what one sweep found to the device store's record, and from the recording back to what
// the fronts show.
namespace trellion::recording {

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

// The sweep as the store takes it; whole or not by devices::isWholeSweep. A vendor that is
// only "locally administered" is no registry's, and not kept.
devices::SweepRecord sweepRecordOf(const std::vector<sweep::SweptHost>& hosts,
                                   const SweepFrame& frame);

// The facts of every host's row in the window: names with their sources, vendor and private MAC
// from the sweep; with a recording, the label and sightings of its device and the row's mark.
std::map<scan::Ipv4, results::HostFacts> rowFacts(const std::vector<sweep::SweptHost>& hosts,
                                                  const devices::RecordedSweep* recorded,
                                                  const std::vector<devices::Device>& devices);

} // namespace trellion::recording
