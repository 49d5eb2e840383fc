#pragma once

#include "devices/device_store.h"
#include "devices/store_connection.h"

namespace trellion::devices {

// Retention, inside a recording's write transaction: sightings older than retention's span
// become one row per device, day and address, and their sweeps go (but each network's
// latest whole sweep); old events go. Step::Done, or Step::Failed (the connection says why).
Step compactStore(StoreConnection& connection, Time now, const Retention& retention);

} // namespace trellion::devices
