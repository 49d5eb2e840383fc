#pragma once

#include "devices/device_store.h"

#include <sqlite3.h>

namespace trellion::devices {

// Retention, inside a recording's write transaction: sightings older than retention's span
// become one row per device, day and address, and their sweeps go (but each network's
// latest); old events go. SQLITE_DONE, or the code that failed.
int compactStore(sqlite3* db, Time now, const Retention& retention);

} // namespace trellion::devices
