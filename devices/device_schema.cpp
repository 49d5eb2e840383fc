/*
 * Holds the SQL that builds the device store's tables, one text per schema version, and runs the
 * texts that lead from one version to a later one. Each text alters or adds to the tables the
 * earlier ones left, so they run in ascending order with none skipped: versions 2 and 3 both alter
 * tables that version 1 makes. schemaStep picks the text, schemaFor puts it in the form the
 * connection's backend takes, and the connection executes it.
 */
#include "devices/device_schema.h"

#include "devices/sql_dialect.h"

#include <string>

namespace trellion::devices {
namespace {

// Version 1: networks, devices, sweeps with their sightings, and events.
constexpr std::string_view Version1 = R"sql(
CREATE TABLE networks (
    id INTEGER PRIMARY KEY,
    subnet TEXT NOT NULL,
    gateway_mac TEXT,
    first_seen INTEGER NOT NULL,
    last_seen INTEGER NOT NULL
);
CREATE INDEX networks_by_subnet ON networks (subnet);
CREATE TABLE devices (
    id INTEGER PRIMARY KEY,
    network_id INTEGER NOT NULL REFERENCES networks (id) ON DELETE CASCADE,
    mac TEXT NOT NULL,
    first_seen INTEGER NOT NULL,
    last_seen INTEGER NOT NULL,
    last_address INTEGER NOT NULL,
    vendor TEXT,
    dns_name TEXT,
    mdns_name TEXT,
    netbios_name TEXT,
    label TEXT,
    locally_administered INTEGER NOT NULL,
    UNIQUE (network_id, mac)
);
CREATE TABLE sweeps (
    id INTEGER PRIMARY KEY,
    network_id INTEGER NOT NULL REFERENCES networks (id) ON DELETE CASCADE,
    started INTEGER NOT NULL,
    first_address INTEGER NOT NULL,
    last_address INTEGER NOT NULL,
    path TEXT NOT NULL,
    complete INTEGER NOT NULL
);
CREATE INDEX sweeps_by_network ON sweeps (network_id, started);
CREATE TABLE sightings (
    sweep_id INTEGER NOT NULL REFERENCES sweeps (id) ON DELETE CASCADE,
    device_id INTEGER NOT NULL REFERENCES devices (id) ON DELETE CASCADE,
    address INTEGER NOT NULL,
    PRIMARY KEY (sweep_id, device_id)
) WITHOUT ROWID;
CREATE INDEX sightings_by_device ON sightings (device_id);
CREATE TABLE events (
    id INTEGER PRIMARY KEY,
    time INTEGER NOT NULL,
    network_id INTEGER NOT NULL REFERENCES networks (id) ON DELETE CASCADE,
    sweep_id INTEGER,
    device_id INTEGER NOT NULL REFERENCES devices (id) ON DELETE CASCADE,
    kind TEXT NOT NULL,
    address INTEGER NOT NULL,
    previous TEXT
);
CREATE INDEX events_by_time ON events (time);
)sql";

// Version 2: a device's absence is kept on its row (so that compacted sightings still tell
// whether it is away), old sightings become one row per device, day and address, and devices
// are found by MAC alone (labels, forgetting, recognising a network).
constexpr std::string_view Version2 = R"sql(
ALTER TABLE devices ADD COLUMN absent_since INTEGER;
UPDATE devices SET absent_since = (
    SELECT MIN(s.started) FROM sweeps s
    WHERE s.network_id = devices.network_id AND s.complete = 1
      AND s.started > devices.last_seen
      AND devices.last_address BETWEEN s.first_address AND s.last_address);
CREATE INDEX devices_by_mac ON devices (mac);
CREATE INDEX sweeps_by_time ON sweeps (started);
CREATE INDEX events_by_device ON events (device_id);
CREATE TABLE sighting_days (
    device_id INTEGER NOT NULL REFERENCES devices (id) ON DELETE CASCADE,
    day INTEGER NOT NULL,
    address INTEGER NOT NULL,
    sweeps INTEGER NOT NULL,
    PRIMARY KEY (device_id, day, address)
) WITHOUT ROWID;
)sql";

// Version 3. One block per change, so that changes made side by side join without touching
// each other.
constexpr std::string_view Version3 = R"sql(
-- Sensor names: the machine (host name, or trellion-scan --sensor) that made each sweep; ''
-- for the sweeps recorded before.
ALTER TABLE sweeps ADD COLUMN sensor TEXT NOT NULL DEFAULT '';
-- End of sensor names.
-- Sweep ids and the spool (begin). Each sweep has an id of its own, so that a sweep recorded
-- again (a retry after a lost answer to COMMIT, a spool replayed twice) is found and not
-- recorded twice; NULL for sweeps recorded before. The spool keeps, in the local file, the
-- sweeps meant for a server that could not be reached, by the location of that server, until
-- they are recorded there.
ALTER TABLE sweeps ADD COLUMN uid TEXT;
CREATE UNIQUE INDEX sweeps_by_uid ON sweeps (uid);
CREATE TABLE spooled_sweeps (
    id INTEGER PRIMARY KEY,
    location TEXT NOT NULL,
    uid TEXT NOT NULL,
    started INTEGER NOT NULL,
    kept INTEGER NOT NULL,
    sweep TEXT NOT NULL,
    UNIQUE (location, uid)
);
CREATE INDEX spooled_sweeps_by_time ON spooled_sweeps (location, started);
-- Sweep ids and the spool (end).
)sql";

} // namespace

// The view returned points at a constant, so it stays valid for the life of the program. A version
// other than 1 to 3 has no text and gives an empty view. A new version needs its own constant and
// a case here, in step with DeviceStore::SchemaVersion.
std::string_view schemaStep(int version)
{
    switch (version) {
    case 1:
        return Version1;
    case 2:
        return Version2;
    case 3:
        return Version3;
    default:
        return {};
    }
}

// Runs each missing step in turn on the one connection. It neither commits nor rolls back, so
// after false the steps that did succeed are still pending in the caller's transaction.
bool migrateSchema(StoreConnection& connection, int from, int to)
{
    // Step N turns version N - 1 into N, hence the start at from + 1: from 1 to 3 runs Version2
    // and then Version3, and from 0 runs all three.
    for (int version = from + 1; version <= to; ++version) {
        // Stopping at once matters, because a later step may need what the failed one was to make,
        // and connection.failure() should still tell of this step.
        if (!connection.execute(schemaFor(connection.backend(), schemaStep(version)))) {
            return false;
        }
    }
    // Also reached without running anything when from is already equal to or above to.
    return true;
}

} // namespace trellion::devices
