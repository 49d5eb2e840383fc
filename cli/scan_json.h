#pragma once

#include "cli/scan_hosts.h"

#include <string>

namespace trellion::cli {

// The JSON document's format name and version (docs/scan-json.md,
// docs/scan-json.schema.json). The version changes when a field changes its meaning or
// goes away; added fields keep it.
inline constexpr char JsonFormatName[] = "trellion-scan";
inline constexpr int JsonFormatVersion = 1;

// One JSON document, UTF-8, ending in a line feed.
std::string formatJson(const ScanReport& report, const std::string& programVersion);

} // namespace trellion::cli
