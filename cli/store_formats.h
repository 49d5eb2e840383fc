#pragma once

#include "cli/scan_options.h"
#include "devices/device_types.h"

#include <string>
#include <vector>

// The device store's lists as trellion-scan writes them: aligned columns for a terminal, CSV
// and JSON (docs/devices.md).
namespace trellion::cli {

std::string formatDevices(const std::vector<devices::Device>& devices, OutputFormat format,
                          bool withNetwork);
std::string formatEvents(const std::vector<devices::DeviceEvent>& events, OutputFormat format,
                         bool withNetwork);

// One event as one line, for the journal and a terminal:
// "2024-05-01T12:00:00Z new 198.51.100.14 02-00-C6-33-64-0E "printer" on 198.51.100.0/24".
std::string eventLine(const devices::DeviceEvent& event);

} // namespace trellion::cli
