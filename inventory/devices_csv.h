#pragma once

#include "devices/device_types.h"

#include <string>
#include <vector>

namespace trellion::inventory {

// The inventory as CSV, the one writer of trellion-scan devices -f csv and the Devices view's
// export: network,address,mac,vendor,name,name_source,label,first_seen,last_seen,answered,
// locally_administered,sensor (docs/devices.md), every cell made safe to show.
std::string devicesCsv(const std::vector<devices::Device>& devices);

} // namespace trellion::inventory
