#pragma once

#include "cli/scan_hosts.h"
#include "devices/device_store.h"
#include "devices/sweep_wholeness.h"

#include <optional>

// Between a sweep of trellion-scan and the device store.
namespace trellion::cli {

// What the sweep of report knows of itself, with the adapter table as it is now (the sweep
// has just ended).
devices::SweepConditions sweepConditions(const ScanReport& report, bool stopped);

// The sweep as the store takes it; whole or not by devices::isWholeSweep.
devices::SweepRecord sweepRecordOf(const ScanReport& report, devices::Time started,
                                   const devices::SweepConditions& conditions,
                                   std::optional<scan::Ipv4> gateway);

// Takes what recording gave into the report: the events, each address's status against the
// last recorded sweep that asked it (with the hosts gone since added), and the labels.
// Without marks is for a report that was compared with a file instead.
void takeRecording(ScanReport& report, const devices::RecordedSweep& recorded,
                   const std::vector<devices::Device>& devices, bool withMarks);

} // namespace trellion::cli
