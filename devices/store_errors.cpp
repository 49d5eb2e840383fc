/*
 * Turns a failed SQLite call or a schema version that does not fit into a StoreError, a kind for
 * callers to branch on and a sentence for a person, and reads a device's row into a Device.
 * storeError takes the words and errno from a live handle and passes them to sqliteStoreError,
 * which needs no handle and picks the kind. The handle describes its latest failure, so storeError
 * has to run before the handle is closed or used again.
 */
#include "devices/store_errors.h"

#include "devices/sql_statement.h"
#include "scan/mac_address.h"

#include <cerrno>

namespace trellion::devices {

StoreError storeError(sqlite3* db, int code, const std::string& path)
{
    // Without a handle only the code's general text is left, and no errno.
    return sqliteStoreError(code, db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(code),
                            code != SQLITE_OK && db != nullptr ? sqlite3_system_errno(db) : 0,
                            path);
}

StoreError sqliteStoreError(int code, const std::string& words, int systemErrno,
                            const std::string& path)
{
    const std::string store = "The device store " + path;
    // SQLite reports a write that found no space as an I/O error when it was the -shm or -wal
    // file that could not grow.
    if (systemErrno == ENOSPC) {
        code = SQLITE_FULL;
    }

    // The low byte is the primary code, so extended codes land in their family:
    // SQLITE_CANTOPEN_ISDIR is 526, and 526 & 0xFF is 14, SQLITE_CANTOPEN.
    switch (code & 0xFF) {
    case SQLITE_NOTADB:
        return {StoreError::Kind::NotAStore,
                store + " is not an SQLite database; it is left as it is."};
    case SQLITE_CORRUPT:
        return {StoreError::Kind::Corrupt,
                store + " is damaged (" + words +
                    "); it is left as it is (move it aside to start a new one)."};
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
        return {StoreError::Kind::ReadOnly, store + " cannot be written (" + words + ")."};
    case SQLITE_FULL:
        return {StoreError::Kind::Full, store + " cannot be written: the disk is full."};
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        // The 10 s repeats waitWhileBusy's bound, 5000 tries of 2 ms; change both together.
        return {StoreError::Kind::Busy,
                store + " stayed busy: another program held it longer than 10 s."};
    case SQLITE_CANTOPEN:
        // openStoreFile checks for this kind after prepare fails, and reports a read-only file
        // system instead when it finds one.
        return {StoreError::Kind::CannotOpen, store + " cannot be opened (" + words + ")."};
    default:
        return {StoreError::Kind::Other, store + " cannot be used (" + words + ")."};
    }
}

StoreError newerSchemaError(const std::string& location, std::int64_t version)
{
    return {StoreError::Kind::NewerSchema,
            "The device store " + location + " was written by a newer Trellion (schema " +
                std::to_string(version) + ", this one knows up to " +
                std::to_string(DeviceStore::SchemaVersion) + "); it is left as it is."};
}

StoreError olderSchemaError(const std::string& location, std::int64_t version)
{
    return {StoreError::Kind::OlderSchema,
            "The device store " + location + " has the schema " + std::to_string(version) +
                " of an older Trellion; trellion-scan store init or the next recorded sweep "
                "brings it up to date."};
}

// Takes fourteen columns from first on, by position, so a query's column list has to keep this
// order.
Device readDevice(const SqlStatement& row, int first)
{
    Device device;
    device.id = row.integer(first);
    device.networkId = row.integer(first + 1);
    device.subnet = row.text(first + 2);
    device.mac = row.text(first + 3);
    // Text that does not parse gives a default MacAddress rather than a failure; mac keeps the
    // text.
    device.macBytes = scan::parseMac(device.mac).value_or(scan::MacAddress{});
    device.lastAddress = static_cast<scan::Ipv4>(row.integer(first + 4));
    device.firstSeen = row.integer(first + 5);
    device.lastSeen = row.integer(first + 6);
    device.vendor = row.optionalText(first + 7);
    device.names.dns = row.optionalText(first + 8);
    device.names.mdns = row.optionalText(first + 9);
    device.names.netbios = row.optionalText(first + 10);
    device.label = row.optionalText(first + 11);
    device.locallyAdministered = row.integer(first + 12) != 0;
    // NULL here means present; a value of any kind means absent.
    device.present = row.isNull(first + 13);
    return device;
}

} // namespace trellion::devices
