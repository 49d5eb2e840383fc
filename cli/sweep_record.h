#pragma once

#include "cli/scan_hosts.h"
#include "devices/device_store.h"

#include <optional>

// Between a sweep of trellion-scan and the device store.
namespace trellion::cli {

// The sweep as the store takes it.
devices::SweepRecord sweepRecordOf(const ScanReport& report, devices::Time started, bool complete,
                                   std::optional<scan::Ipv4> gateway);

// Takes what recording gave into the report: the events, each address's status against the
// last recorded sweep that asked it (with the hosts gone since added), and the labels.
// Without marks is for a report that was compared with a file instead.
void takeRecording(ScanReport& report, const devices::RecordedSweep& recorded,
                   const std::vector<devices::Device>& devices, bool withMarks);

} // namespace trellion::cli
