// Opening a store on a PostgreSQL server. The tables are the file's (devices/device_schema.cpp,
// made the server's by devices/sql_dialect.h) in the first schema of the role's search_path,
// beside trellion_schema, whose one row holds the schema's version.
#include "devices/server_store.h"

#include "devices/device_schema.h"
#include "devices/postgres_connection.h"
#include "devices/postgres_location.h"
#include "devices/sql_dialect.h"
#include "devices/store_errors.h"
#include "devices/write_transaction.h"

namespace trellion::devices {
namespace {

// What the database holds: the version of its store (0: none), or another program's tables.
struct Found
{
    // Stays 0 when there is no version table, whether or not foreignTables is set.
    std::int64_t version = 0;
    std::optional<std::string> foreignTables;
};

// The schema's lock held while it lives (ServerSchemaLock); a connection that is lost lets go
// of it on the server.
class SchemaLock final
{
public:
    // m_held is false when the statement fails, as when waiting for another holder runs past the
    // session's bounds.
    explicit SchemaLock(StoreConnection& connection)
        : m_connection(connection), m_held(connection.execute(ServerSchemaLock))
    {}
    ~SchemaLock()
    {
        // Lets go only of a lock that was taken, and sends nothing on a connection already closed.
        if (m_held && !m_connection.lost()) {
            m_connection.execute(ServerSchemaUnlock);
        }
    }
    // A copy would let go of the same lock a second time.
    SchemaLock(const SchemaLock&) = delete;
    SchemaLock& operator=(const SchemaLock&) = delete;

    bool held() const { return m_held; }

private:
    StoreConnection& m_connection;
    bool m_held;
};

// Asks for the version only once the lookup has found its table, since the query would fail
// without it. Nothing means that a query failed, and the connection's failure() says why; an empty
// database is a Found with version 0 and no foreign tables.
std::optional<Found> lookAtDatabase(StoreConnection& connection)
{
    Found found;
    const auto lookup = connection.prepare(ServerStoreLookup);
    if (lookup->step() != Step::Row) {
        return std::nullopt;
    }
    const bool stored = lookup->integer(0) != 0;
    if (!stored) {
        found.foreignTables = lookup->optionalText(1);
        return found;
    }
    const auto version = connection.prepare(ServerVersionQuery);
    if (version->step() != Step::Row) {
        return std::nullopt;
    }
    found.version = version->integer(0);
    return found;
}

// The failure of making or migrating the schema: a missing grant there means the role is one
// that may only read and write rows (a sensor's), which store init is for.
StoreError schemaFailure(const PostgresConnection& connection, const std::string& location,
                         std::int64_t version)
{
    StoreError error = connection.failure(location);
    if (error.kind == StoreError::Kind::NotPermitted) {
        return schemaNotMadeError(location, connection.user(), version);
    }
    return error;
}

} // namespace

StoreError schemaNotMadeError(const std::string& location, const std::string& role,
                              std::int64_t version)
{
    // Version 0 chooses the sentence about missing tables; 3, say, gives "has the schema 3 of an
    // older Trellion".
    const std::string what =
        version == 0
            ? " holds no tables of Trellion yet, and the role " + role + " may not make them"
            : " has the schema " + std::to_string(version) +
                  " of an older Trellion, and the role " + role + " may not bring it up to date";
    return {StoreError::Kind::NotPermitted,
            "The device store " + location + what +
                ": run trellion-scan store init there with a role that may create tables."};
}

std::optional<StoreError> serverVersionProblem(int version, const std::string& versionText,
                                               const std::string& location)
{
    // PostgreSQL 12.9 is 120009 to libpq, below 130000, so it is refused; the division by 10000
    // below turns the bound back into 13.
    if (version >= MinimumServerVersion) {
        return std::nullopt;
    }
    return StoreError{StoreError::Kind::OldServer,
                      "The device store " + location + " is on PostgreSQL " + versionText +
                          ", and Trellion needs PostgreSQL " +
                          std::to_string(MinimumServerVersion / 10000) + " or newer."};
}

// The checks run before anything is written: location, server version, session, then what the
// database holds. Past them, a store that is missing or older is made or migrated under the
// schema's lock, in one transaction.
std::variant<std::unique_ptr<StoreConnection>, StoreError, std::monostate>
openServerStore(const std::string& location, StoreAccess access, const ServerWaits& waits,
                std::int64_t& schemaFound)
{
    if (auto problem = serverLocationProblem(location)) {
        return *problem;
    }
    auto connected = PostgresConnection::connect(location, waits);
    if (auto* error = std::get_if<StoreError>(&connected)) {
        return *error;
    }
    // Kept as a PostgresConnection until the end, because the version checks and schemaFailure
    // need calls that StoreConnection may not offer.
    auto connection = std::get<std::unique_ptr<PostgresConnection>>(std::move(connected));
    if (auto old = serverVersionProblem(connection->serverVersion(),
                                        connection->serverVersionText(), location)) {
        return *old;
    }
    // Set before the first lookup, so that the lookups too run within the session's bounds; the
    // read-only setting is sent for Read access alone.
    if (!connection->execute(serverSessionSettings(waits)) ||
        (access == StoreAccess::Read && !connection->execute(ServerReadOnlySession))) {
        return connection->failure(location);
    }
    std::optional<Found> found = lookAtDatabase(*connection);
    if (!found) {
        return connection->failure(location);
    }
    if (found->foreignTables) {
        return StoreError{StoreError::Kind::NotAStore,
                          "The device store " + location + " holds tables of another program (" +
                              *found->foreignTables + "); they are left as they are."};
    }
    // Set before the version is judged, so the caller learns it even when an error or nothing is
    // returned below.
    schemaFound = found->version;
    if (found->version > DeviceStore::SchemaVersion) {
        return newerSchemaError(location, found->version);
    }
    // An empty database is made into a store for Record alone; reading or changing leaves it
    // untouched.
    if (found->version == 0 && access != StoreAccess::Record) {
        return std::monostate{};
    }
    // A reader cannot migrate, its session being read-only. Past this check, an older schema means
    // access to record or change.
    if (found->version < DeviceStore::SchemaVersion && access == StoreAccess::Read) {
        return olderSchemaError(location, found->version);
    }
    if (found->version < DeviceStore::SchemaVersion) {
        // Declared before the transaction and so destroyed after it: the lock is let go once the
        // transaction has ended, and the next program to get it sees the finished tables.
        const SchemaLock lock(*connection);
        if (!lock.held()) {
            return connection->failure(location);
        }
        WriteTransaction transaction(*connection, TransactionPurpose::Schema);
        if (!transaction.begun()) {
            return connection->failure(location);
        }
        // Another program may have made or migrated it while this one waited.
        found = lookAtDatabase(*connection);
        if (!found) {
            return connection->failure(location);
        }
        // When two programs both find version 0, the second waits for the lock and then reads the
        // version the first one stamped. It skips the making and the migration below, and reports
        // that version instead of 0.
        schemaFound = found->version;
        // This also inserts the row with version 0 that the stamp updates later; without a row,
        // the UPDATE would change nothing and still succeed.
        if (found->version == 0 && !connection->execute(ServerVersionTableMaking)) {
            return schemaFailure(*connection, location, found->version);
        }
        if (found->version < DeviceStore::SchemaVersion) {
            const auto stamp = connection->prepare(ServerVersionUpdate);
            stamp->bind(":version", std::int64_t{DeviceStore::SchemaVersion});
            // The stamp runs only after the migration has succeeded, and in the same transaction,
            // so the tables and their version are committed together or not at all.
            if (!migrateSchema(*connection, static_cast<int>(found->version),
                               DeviceStore::SchemaVersion) ||
                stamp->run() != Step::Done) {
                // The error is built before the transaction and the lock are destroyed, so
                // statements they send on the way out cannot replace the failure it describes.
                return schemaFailure(*connection, location, found->version);
            }
        }
        if (!transaction.commit()) {
            return connection->failure(location);
        }
    }
    return std::unique_ptr<StoreConnection>(std::move(connection));
}

} // namespace trellion::devices
