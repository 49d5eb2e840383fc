#pragma once

#include "cli/scan_hosts.h"
#include "cli/scan_options.h"

#include <string>
#include <vector>

namespace trellion::cli {

// Aligned columns for a person at a terminal; STATUS only after a comparison.
std::string formatTable(const ScanReport& report);

// One header line and one line per host, fields quoted where they must be (RFC 4180),
// lines ending in LF.
std::string formatCsv(const ScanReport& report);

// The rows the window's report writers are given: the cells as the window's list holds
// them, with a comparison's mark added to the description.
std::vector<results::ReportRow> reportRows(const ScanReport& report);

// The whole output in the chosen format. The html, txt and xml formats are the window's
// reports, written by the window's own writers.
std::string formatOutput(const ScanReport& report, OutputFormat format);

} // namespace trellion::cli
