#pragma once

#include "cli/scan_options.h"

namespace trellion::cli {

// trellion-scan watch: sweeps the range again and again (--every from one start to the next),
// records each sweep, prints each event as one line on standard output and shows new devices,
// changed MACs and a changed gateway as one desktop notification per sweep. SIGINT or SIGTERM
// stop it within a second or two, whatever the session bus does: a sweep under way ends early
// and is recorded as stopped. The exit status as trellion-scan's.
int runWatch(const ScanOptions& options);

} // namespace trellion::cli
