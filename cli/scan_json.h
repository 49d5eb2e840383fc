#pragma once

#include "cli/scan_hosts.h"

#include <string>

namespace trellion::cli {

// A JSON string: quotes, backslashes and control characters escaped, UTF-8 kept.
std::string jsonQuoted(const std::string& text);

// The JSON document's format name and version (docs/scan-json.md,
// docs/scan-json.schema.json). The version changes when a field changes its meaning or
// goes away; added fields keep it.
inline constexpr char JsonFormatName[] = "trellion-scan";
inline constexpr int JsonFormatVersion = 1;

// "2024-05-01T12:00:00Z"
using devices::utcText;

// One event as a JSON object on one line.
std::string eventJson(const devices::DeviceEvent& event);

// One JSON document, UTF-8, ending in a line feed.
std::string formatJson(const ScanReport& report, const std::string& programVersion);

} // namespace trellion::cli
