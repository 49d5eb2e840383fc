#pragma once

#include "cli/scan_hosts.h"
#include "recording/sweep_recorder.h"

// What the device store's recording of a sweep adds to trellion-scan's report.
namespace trellion::cli {

// Takes the recording into the report: the events, the labels, and with marks each address's
// status against the last recorded sweep that asked it (with the hosts gone since added).
// Without marks is for a report that was compared with a file instead.
void takeRecording(ScanReport& report, const recording::SweepOutcome& outcome, bool withMarks);

} // namespace trellion::cli
