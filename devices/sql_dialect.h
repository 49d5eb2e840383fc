#pragma once

#include "devices/store_connection.h"
#include "scan/ipv4.h"

#include <cstdint>

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// The SQL that differs between SQLite and PostgreSQL, in one place. The store's statements are
// written once in what both read: named values (":started"), INTEGER, foreign keys with ON
// DELETE CASCADE, INSERT ... ON CONFLICT ... DO UPDATE, RETURNING id, substr. What differs is
// here; SQLite's PRAGMAs stay with the opening of a store file (devices/sqlite_store_file.cpp).
namespace trellion::devices {

// A statement's text with its named values numbered, as PostgreSQL takes them (":network" becomes
// "$1"; the same name keeps its number) or, with mark '?', as SQLite finds them by number
// ("?1") rather than by a search through its names. names[i] is the name of value i + 1,
// colon included; positions the other way round (name to i), so that a statement of many
// rows of values binds each in one look-up.
struct NumberedSql
{
    std::string text;
    std::vector<std::string> names;
    std::unordered_map<std::string, std::size_t> positions;
};
NumberedSql numberedParameters(std::string_view sql, char mark = '$');

// The schema's SQL (devices/device_schema.cpp) for a backend. On the server INTEGER becomes
// BIGINT (times and addresses pass 2^31), INTEGER PRIMARY KEY an identity column, and SQLite's
// WITHOUT ROWID goes (the primary key stays).
std::string schemaFor(Backend backend, std::string_view portable);

// What a transaction is for.
enum class TransactionPurpose
{
    Record, // a sweep: one recorder at a time per subnet (networkLock)
    Change, // a label, forgetting: alone, while no sweep is being recorded
    Schema, // making or migrating the schema, whose tables may not exist yet
};

// What begins a transaction. SQLite: BEGIN IMMEDIATE, which takes the file's write lock at once,
// so one writer at a time. The server: READ COMMITTED, where each statement sees what was
// committed before it began. Recordings and changes exclude each other by the networks table's
// lock: a recording takes ROW EXCLUSIVE, which recordings share, a change SHARE ROW EXCLUSIVE,
// which excludes both. Recordings of one subnet then wait for each other by the subnet's lock
// (networkLock), so that a second recorder of a network reads a store that holds the first's
// sweep whole, as on SQLite, while sensors of other subnets record beside it. The schema's lock
// is taken before its transaction (ServerSchemaLock).
std::string_view beginTransaction(Backend backend, TransactionPurpose purpose);

// A recording's lock on its subnet, held until its transaction ends, taken before it reads
// anything (:subnet, the subnet's number: its first address >> 8). Nothing on SQLite, where the
// transaction is the one writer. The two-number keys are apart from the schema's one-number key.
std::string_view networkLock(Backend backend);
std::int64_t networkLockKey(scan::Ipv4 firstAddress);

// Retention (devices/store_compaction.h) runs over every network. On the server one recording
// at a time does it: the others find this lock taken and leave it for the next sweep, so that
// two never fold the same sightings into a day twice. One row: 1 when taken, else 0.
std::string_view compactionLock(Backend backend);

// One program at a time makes or migrates the schema on a server: a session lock of Trellion's
// own (0x54726C6E, "Trln", as SQLite's application id), taken before the transaction begins
// and let go after it ends. Taken inside the transaction, the server's cache of its catalog
// would not yet show the tables the program before made, and the transaction would make them
// again.
inline constexpr std::string_view ServerSchemaLock = "SELECT pg_advisory_lock(1416784750)";
inline constexpr std::string_view ServerSchemaUnlock = "SELECT pg_advisory_unlock(1416784750)";

// The server session's bounds, run once it is connected: statement_timeout, lock_timeout, and
// idle_in_transaction_session_timeout (a recorder frozen inside its transaction lets the others
// in after a minute).
std::string serverSessionSettings(const ServerWaits& waits);

// A session that only reads (devices, events): the server refuses any write in it.
inline constexpr std::string_view ServerReadOnlySession =
    "SET SESSION CHARACTERISTICS AS TRANSACTION READ ONLY";

// The server keeps the schema's version as the one row of the table trellion_schema, in the
// schema the store's tables are in (the first of the role's search_path).
// The lookup gives one row: 1 when the version table exists; the store's tables found without
// it (another program's), comma-separated, else NULL.
inline constexpr std::string_view ServerStoreLookup =
    "SELECT (to_regclass('trellion_schema') IS NOT NULL)::int,"
    " (SELECT string_agg(name, ', ') FROM unnest(ARRAY['networks', 'devices', 'sweeps',"
    " 'sightings', 'sighting_days', 'events']) AS name WHERE to_regclass(name) IS NOT NULL)";
inline constexpr std::string_view ServerVersionQuery = "SELECT MAX(version) FROM trellion_schema";
inline constexpr std::string_view ServerVersionTableMaking =
    "CREATE TABLE trellion_schema (version INTEGER NOT NULL);"
    " INSERT INTO trellion_schema (version) VALUES (0)";
inline constexpr std::string_view ServerVersionUpdate =
    "UPDATE trellion_schema SET version = :version";

// What tells a reader that the store changed since it last asked (DeviceStore::changeStamp).
// SQLite counts every commit of another connection in data_version, for nothing. The server
// has no such count: the latest sweep and event, the number of devices (forgetting) and a
// digest of the labels change with every recording, forgetting and labelling.
inline constexpr std::string_view SqliteChangeQuery = "PRAGMA data_version";
inline constexpr std::string_view ServerChangeQuery =
    "SELECT (SELECT COALESCE(MAX(id), 0) FROM sweeps) || ':' ||"
    " (SELECT COALESCE(MAX(id), 0) FROM events) || ':' || (SELECT COUNT(*) FROM devices) || ':' ||"
    " (SELECT COALESCE(md5(string_agg(id || '=' || label, ',' ORDER BY id)), '') FROM devices"
    " WHERE label IS NOT NULL)";

} // namespace trellion::devices
