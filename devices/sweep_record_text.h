#pragma once

#include "devices/device_types.h"

#include <optional>
#include <string>
#include <string_view>

// A sweep as the spool keeps it (devices/sweep_spool.h): one JSON document with everything the
// store takes of it, so that a sweep recorded later is recorded as it would have been then.
namespace trellion::devices {

std::string sweepRecordText(const SweepRecord& sweep);
// Nothing when the text is not such a document.
std::optional<SweepRecord> sweepRecordFromText(std::string_view text);

} // namespace trellion::devices
