#pragma once

#include "devices/device_types.h"
#include "devices/presence.h"
#include "devices/store_error.h"
#include "devices/store_location.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

struct sqlite3;

namespace trellion::devices {

class SqlStatement;
class StoreConnection;

// How long old sightings stay one row per sweep before they become one row per device, day
// and address, and how long events are kept.
struct Retention
{
    Time sightingsFor = 30 * 86400;
    Time eventsFor = 400 * 86400;
};

// What a command does with the store: recording may make it (an empty file becomes a store),
// changing writes an existing store only, reading never writes.
enum class StoreAccess
{
    Record,
    Change,
    Read,
};

// The device store: every sweep recorded, the devices of each network and what changed, in
// one SQLite file or in a database on a PostgreSQL server (docs/devices.md), by the same code
// on either (a StoreConnection). One object per thread; several processes may hold the same
// store, each recording in its own write transaction.
class DeviceStore final
{
public:
    static constexpr int SchemaVersion = 3;
    // PRAGMA application_id of the file: "Trln".
    static constexpr int ApplicationId = 0x54726c6e;

    // Opens for recording the store at location (a file path or a server location,
    // locationFormOf), making it when missing: a file 0600 in a 0700 folder, the tables in the
    // server's database. A file that is not empty and not a store of this or an older version
    // is never written; a file another user owns or others may write is not used.
    static std::variant<std::unique_ptr<DeviceStore>, StoreError>
    open(const std::string& location, const ServerWaits& waits = {});
    // Opens an existing store only; nothing when the file does not exist or is empty, or the
    // database holds no store. Reading falls back to SQLite's read-only and then immutable
    // open when the file or its folder cannot be written (a full disk, a read-only file
    // system), and reads a server's database in a read-only session.
    static std::variant<std::unique_ptr<DeviceStore>, StoreError, std::monostate>
    openExisting(const std::string& location, StoreAccess access, const ServerWaits& waits = {});

    ~DeviceStore();
    DeviceStore(const DeviceStore&) = delete;
    DeviceStore& operator=(const DeviceStore&) = delete;

    const std::string& location() const { return m_location; }
    // The schema's version the store held when it was opened: 0 when it was made now, below
    // SchemaVersion when it was brought up to date (trellion-scan store init says which).
    std::int64_t schemaFound() const { return m_schemaFound; }
    // True when the location no longer names the open file (deleted, or another file put
    // there); never for a server.
    bool replaced() const;
    // True when the connection to the server was lost or given up on: the store has to be
    // opened again.
    bool lost() const;
    void setRetention(const Retention& retention) { m_retention = retention; }

    // Records one sweep in one write transaction, deriving its events and marks inside it, so
    // that two recorders at once see each other's sweeps whole and in order. A sweep whose uid
    // the store holds already is not recorded again (RecordedSweep::alreadyRecorded).
    std::variant<RecordedSweep, StoreError> record(const SweepRecord& sweep);

    // The network most recently seen on subnet; nothing when none was.
    std::variant<std::optional<Network>, StoreError> latestNetwork(const std::string& subnet);
    std::variant<std::vector<Network>, StoreError> networks();
    // The devices of one network (0: every network), by network and address.
    std::variant<std::vector<Device>, StoreError> devices(std::int64_t networkId);
    // Events at or after since, of one network (0: every network), oldest first.
    std::variant<std::vector<DeviceEvent>, StoreError> events(Time since, std::int64_t networkId);
    // Gives every device with that MAC (on any network) a label; empty text removes it. The
    // number of devices labelled.
    std::variant<int, StoreError> label(const scan::MacAddress& mac, const std::string& text);
    // Removes every device with that MAC, its sightings and its events. How many went.
    std::variant<int, StoreError> forget(const scan::MacAddress& mac);

    // The hours of [from, from + hours * 3600) each device of one network (0: every network)
    // answered in, and the hours its network had a whole sweep in, from the per-sweep
    // sightings (Retention::sightingsFor keeps them), each read in one query.
    std::variant<Presence, StoreError> presence(Time from, int hours, std::int64_t networkId);
    // A text that changes when another connection has changed the store: SQLite's
    // data_version on a file (what this object writes itself does not count), a digest of
    // the latest sweep, event, device count and labels on a server. Cheap enough to ask every
    // second on a file; on a server it is one short statement.
    std::variant<std::string, StoreError> changeStamp();

    // SQLite's handle of a store file (null on a server), for tests that look at the file the
    // way SQLite does.
    sqlite3* handle() const { return m_handle; }
    // The connection, for tests that look at the store the way the program does.
    StoreConnection& connection() const { return *m_connection; }

private:
    // Runs one UPDATE or DELETE ... RETURNING id of devices in a write transaction: how many.
    std::variant<int, StoreError> changeDevices(std::string_view sql,
                                                const std::function<void(SqlStatement&)>& bind);

    DeviceStore(std::unique_ptr<StoreConnection> connection, sqlite3* handle, int descriptor,
                std::string location);

    std::unique_ptr<StoreConnection> m_connection;
    sqlite3* m_handle;
    int m_descriptor; // a file as first looked at, kept open so that its identity holds; or -1
    std::string m_location;
    Retention m_retention;
    std::int64_t m_schemaFound = SchemaVersion;
};

} // namespace trellion::devices
