// Opening a store file: the first look at the file through a descriptor of its own (who made
// it, what it is), SQLite's open of the path, and the file's schema brought up to date. What
// is SQLite's own stays here: its PRAGMAs (WAL, application id, user_version as the schema's
// version, foreign keys, synchronous), its busy wait and its read-only and immutable opens.
#include "devices/sqlite_store_file.h"

#include "devices/device_schema.h"
#include "devices/store_errors.h"
#include "devices/write_transaction.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace trellion::devices {
namespace {

// Makes every missing folder above path, each readable by its owner only.
std::optional<StoreError> makeFolders(const std::string& path)
{
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        const std::string folder = path.substr(0, slash);
        struct stat status
        {};
        if (::stat(folder.c_str(), &status) == 0) {
            continue;
        }
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
            const int error = errno;
            return StoreError{error == ENOSPC ? StoreError::Kind::Full
                              : error == EROFS || error == EACCES || error == EPERM
                                  ? StoreError::Kind::ReadOnly
                                  : StoreError::Kind::CannotOpen,
                              "The folder " + folder + " for the device store cannot be made (" +
                                  std::strerror(error) + ")."};
        }
    }
    return std::nullopt;
}

int pragmaNumber(sqlite3* db, const char* sql, std::int64_t& value)
{
    sqlite3_stmt* statement = nullptr;
    int result = sqlite3_prepare_v2(db, sql, -1, &statement, nullptr);
    if (result == SQLITE_OK) {
        result = sqlite3_step(statement);
        if (result == SQLITE_ROW) {
            value = sqlite3_column_int64(statement, 0);
            result = SQLITE_OK;
        }
    }
    sqlite3_finalize(statement);
    return result;
}

// Another recorder holds the file: try again every 2 ms for 10 s. SQLite's own handler waits
// longer and longer, so a busy recorder could keep a waiting one out for the whole time.
int waitWhileBusy(void*, int attempts)
{
    constexpr int Step = 2000; // microseconds
    if (attempts >= 10'000'000 / Step) {
        return 0;
    }
    ::usleep(Step);
    return 1;
}

int exec(sqlite3* db, const char* sql)
{
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
}

// What a first look at the file found, without SQLite writing anything.
enum class Found
{
    Missing,
    Empty,   // no bytes, or an SQLite file without tables, version or application id
    Store,   // Trellion's application id
    Foreign, // an SQLite file of another program
};

struct Look
{
    Found found = Found::Missing;
    int descriptor = -1; // open read-only from the first look on (not when missing)
};

StoreError systemError(int error, const std::string& path)
{
    return StoreError{
        error == ENOSPC                                       ? StoreError::Kind::Full
        : error == EROFS || error == EACCES || error == EPERM ? StoreError::Kind::ReadOnly
                                                              : StoreError::Kind::CannotOpen,
        "The device store " + path + " cannot be made or opened (" + std::strerror(error) + ")."};
}

StoreError notAStore(const std::string& path)
{
    return {StoreError::Kind::NotAStore,
            "The device store " + path + " is not an SQLite database; it is left as it is."};
}

StoreError foreign(const std::string& path)
{
    return {StoreError::Kind::NotAStore,
            "The device store " + path +
                " is an SQLite database of another program; it is left as it is."};
}

std::uint32_t bigEndian(const unsigned char* bytes)
{
    return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
           (std::uint32_t{bytes[2]} << 8) | std::uint32_t{bytes[3]};
}

// A URI for SQLite's read-only opens: every byte but the plain ones percent-encoded.
std::string readOnlyUri(const std::string& path, bool immutable)
{
    std::string uri = path.starts_with('/') ? "file://" : "file:";
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '/' || c == '.' || c == '-' || c == '_' ||
                           c == '~';
        if (plain) {
            uri += c;
        } else {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", byte);
            uri += escaped;
        }
    }
    return uri + (immutable ? "?immutable=1" : "?mode=ro");
}

sqlite3* openReadOnly(const std::string& path, bool immutable, int& result)
{
    sqlite3* db = nullptr;
    result =
        sqlite3_open_v2(readOnlyUri(path, immutable).c_str(), &db,
                        SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOFOLLOW, nullptr);
    if (db != nullptr) {
        // A reader never checkpoints, so that closing it leaves the -wal file as it was.
        sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    }
    return db;
}

struct Stamp
{
    std::int64_t applicationId = 0;
    std::int64_t version = 0;
    std::int64_t tables = 0;
};

// In one statement, so that all three come from one snapshot: a file another process is
// making may be read between its steps, and read in three reads it could show tables without
// the stamp the same commit gave it.
int readStamp(sqlite3* db, Stamp& stamp)
{
    sqlite3_stmt* statement = nullptr;
    int result = sqlite3_prepare_v2(db,
                                    "SELECT (SELECT application_id FROM pragma_application_id),"
                                    " (SELECT user_version FROM pragma_user_version),"
                                    " (SELECT COUNT(*) FROM sqlite_master)",
                                    -1, &statement, nullptr);
    if (result == SQLITE_OK) {
        result = sqlite3_step(statement);
        if (result == SQLITE_ROW) {
            stamp.applicationId = sqlite3_column_int64(statement, 0);
            stamp.version = sqlite3_column_int64(statement, 1);
            stamp.tables = sqlite3_column_int64(statement, 2);
            result = SQLITE_OK;
        }
    }
    sqlite3_finalize(statement);
    return result;
}

// A read-only connection to path with its stamp read; result says whether both worked, and
// the connection (possibly null) is the caller's to close either way.
sqlite3* openStamped(const std::string& path, bool immutable, Stamp& stamp, int& result)
{
    sqlite3* db = openReadOnly(path, immutable, result);
    if (result == SQLITE_OK) {
        sqlite3_busy_handler(db, waitWhileBusy, nullptr);
        result = readStamp(db, stamp);
    }
    return db;
}

// Opens path read-only and decides from the file's header what it is. Only a file in WAL
// mode whose -wal file holds pages (its header may not show them yet) is asked through a
// read-only SQLite connection; SQLite would make -wal and -shm files next to any other WAL
// file it opens.
std::variant<Look, StoreError> lookAt(const std::string& path)
{
    Look look;
    look.descriptor = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (look.descriptor < 0) {
        if (errno == ENOENT) {
            return look;
        }
        return systemError(errno, path);
    }
    const auto fail = [&](StoreError error) -> std::variant<Look, StoreError> {
        ::close(look.descriptor);
        return error;
    };
    struct stat status
    {};
    if (::fstat(look.descriptor, &status) != 0) {
        return fail(systemError(errno, path));
    }
    if (!S_ISREG(status.st_mode)) {
        return fail(notAStore(path));
    }
    if (status.st_uid != ::geteuid()) {
        return fail({StoreError::Kind::NotOwned,
                     "The device store " + path + " belongs to another user (uid " +
                         std::to_string(status.st_uid) + "), so it is not used."});
    }
    if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(status.st_mode & 07777));
        return fail({StoreError::Kind::NotOwned, "The device store " + path +
                                                     " may be written by other users (mode " +
                                                     mode + "), so it is not used."});
    }
    if (status.st_size == 0) {
        look.found = Found::Empty;
        return look;
    }
    unsigned char header[108]{};
    if (::pread(look.descriptor, header, sizeof header, 0) != static_cast<ssize_t>(sizeof header) ||
        std::memcmp(header, "SQLite format 3", 16) != 0) {
        return fail(notAStore(path));
    }
    const std::uint32_t applicationId = bigEndian(header + 68);
    if (applicationId == static_cast<std::uint32_t>(DeviceStore::ApplicationId)) {
        look.found = Found::Store;
        return look;
    }
    if (applicationId != 0) {
        return fail(foreign(path));
    }
    struct stat wal
    {};
    const bool walMode = header[18] == 2;
    if (walMode && ::lstat((path + "-wal").c_str(), &wal) == 0 && wal.st_size > 0) {
        int result = SQLITE_OK;
        Stamp stamp;
        sqlite3* db = openStamped(path, false, stamp, result);
        if (result != SQLITE_OK) {
            StoreError error = storeError(db, result, path);
            sqlite3_close_v2(db);
            return fail(error);
        }
        sqlite3_close_v2(db);
        look.found = stamp.applicationId == DeviceStore::ApplicationId ? Found::Store
                     : stamp.applicationId == 0 && stamp.version == 0 && stamp.tables == 0
                         ? Found::Empty
                         : Found::Foreign;
    } else {
        // The schema table is page 1's b-tree: a leaf (0x0D) without cells holds no table.
        const bool noTables = header[100] == 0x0D && header[103] == 0 && header[104] == 0;
        look.found = noTables && bigEndian(header + 60) == 0 ? Found::Empty : Found::Foreign;
    }
    if (look.found == Found::Foreign) {
        return fail(foreign(path));
    }
    return look;
}

// SQLite opened the file by its path: true when that is still the file the first look
// checked (SQLite's own descriptor names the path's file, and so does the look's).
bool sameFile(sqlite3* db, int descriptor, const std::string& path)
{
    int moved = 0;
    if (sqlite3_file_control(db, "main", SQLITE_FCNTL_HAS_MOVED, &moved) != SQLITE_OK) {
        moved = 0;
    }
    struct stat opened
    {};
    struct stat named
    {};
    return moved == 0 && ::fstat(descriptor, &opened) == 0 && ::lstat(path.c_str(), &named) == 0 &&
           opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

StoreError swapped(const std::string& path)
{
    return {StoreError::Kind::NotOwned,
            "The device store " + path + " was replaced while it was opened, so it is not used."};
}

// Checks what the file is and brings an older store up to date. The file is written only when
// it is empty or a store of an older version.
std::optional<StoreError> prepare(SqliteConnection& connection, const std::string& path,
                                  std::int64_t& schemaFound)
{
    sqlite3* db = connection.handle();
    sqlite3_busy_handler(db, waitWhileBusy, nullptr);
    Stamp stamp;
    if (const int result = readStamp(db, stamp); result != SQLITE_OK) {
        return storeError(db, result, path);
    }
    std::int64_t version = stamp.version;
    schemaFound = version;
    const bool empty = version == 0 && stamp.tables == 0 && stamp.applicationId == 0;
    if (!empty && stamp.applicationId != DeviceStore::ApplicationId) {
        return foreign(path);
    }
    if (version > DeviceStore::SchemaVersion) {
        return newerSchemaError(path, version);
    }
    exec(db, "PRAGMA foreign_keys = ON");
    if (version < DeviceStore::SchemaVersion) {
        // An empty file takes its schema and stamp in one commit to the file itself (WAL comes
        // after), so that its header shows the application id from the first commit on.
        WriteTransaction transaction(connection, TransactionPurpose::Schema);
        if (!transaction.begun()) {
            return connection.failure(path);
        }
        // Another process may have brought it up to date while this one waited.
        if (const int result = pragmaNumber(db, "PRAGMA user_version", version);
            result != SQLITE_OK) {
            return storeError(db, result, path);
        }
        schemaFound = version;
        if (version < DeviceStore::SchemaVersion &&
            !migrateSchema(connection, static_cast<int>(version), DeviceStore::SchemaVersion)) {
            return connection.failure(path);
        }
        const std::string stamping =
            "PRAGMA application_id = " + std::to_string(DeviceStore::ApplicationId) +
            "; PRAGMA user_version = " + std::to_string(DeviceStore::SchemaVersion);
        if (!connection.execute(stamping) || !transaction.commit()) {
            return connection.failure(path);
        }
        // Outside a transaction, as SQLite wants; a no-op when the file is in WAL already.
        if (!connection.execute("PRAGMA journal_mode = WAL")) {
            return connection.failure(path);
        }
    }
    // In WAL a commit survives the process being killed; only a power cut may take the last.
    exec(db, "PRAGMA synchronous = NORMAL");
    return std::nullopt;
}

// A store for reading: read-only, else (the file or its folder cannot be written, or the
// disk is full, so SQLite cannot make or use its -shm file) immutable, which does not look
// at the -wal file.
std::variant<sqlite3*, StoreError> openForReading(const std::string& path)
{
    std::optional<StoreError> first;
    for (const bool immutable : {false, true}) {
        int result = SQLITE_OK;
        Stamp stamp;
        sqlite3* db = openStamped(path, immutable, stamp, result);
        if (result == SQLITE_OK) {
            if (stamp.version > DeviceStore::SchemaVersion) {
                sqlite3_close_v2(db);
                return newerSchemaError(path, stamp.version);
            }
            if (stamp.version < DeviceStore::SchemaVersion) {
                sqlite3_close_v2(db);
                return olderSchemaError(path, stamp.version);
            }
            return db;
        }
        StoreError error = storeError(db, result, path);
        sqlite3_close_v2(db);
        const int code = result & 0xFF;
        if (code != SQLITE_CANTOPEN && code != SQLITE_READONLY && code != SQLITE_IOERR &&
            code != SQLITE_FULL) {
            return error;
        }
        if (!first) {
            first = error;
        }
    }
    return *first;
}

} // namespace

bool fileReplaced(int descriptor, const std::string& path)
{
    struct stat opened
    {};
    struct stat named
    {};
    return ::fstat(descriptor, &opened) != 0 || ::lstat(path.c_str(), &named) != 0 ||
           opened.st_dev != named.st_dev || opened.st_ino != named.st_ino;
}

std::variant<OpenedStoreFile, StoreError, std::monostate> openStoreFile(const std::string& path,
                                                                        StoreAccess access)
{
    auto looked = lookAt(path);
    if (auto* error = std::get_if<StoreError>(&looked)) {
        return *error;
    }
    if (std::get<Look>(looked).found == Found::Missing && access == StoreAccess::Record) {
        if (auto error = makeFolders(path)) {
            return *error;
        }
        const int made =
            ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (made < 0 && errno != EEXIST) {
            return systemError(errno, path);
        }
        if (made >= 0) {
            ::close(made);
        }
        looked = lookAt(path);
        if (auto* error = std::get_if<StoreError>(&looked)) {
            return *error;
        }
    }
    const Look look = std::get<Look>(looked);
    if (look.found == Found::Missing ||
        (look.found == Found::Empty && access != StoreAccess::Record)) {
        if (look.descriptor >= 0) {
            ::close(look.descriptor);
        }
        return std::monostate{};
    }
    sqlite3* db = nullptr;
    if (access == StoreAccess::Read) {
        auto reading = openForReading(path);
        if (auto* error = std::get_if<StoreError>(&reading)) {
            ::close(look.descriptor);
            return *error;
        }
        db = std::get<sqlite3*>(reading);
    } else {
        const int result = sqlite3_open_v2(path.c_str(), &db,
                                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW, nullptr);
        if (result != SQLITE_OK) {
            StoreError error = storeError(db, result, path);
            const int system = db != nullptr ? sqlite3_system_errno(db) : 0;
            if (system == EROFS || system == EACCES || system == EPERM) {
                error = systemError(system, path);
            }
            sqlite3_close_v2(db);
            ::close(look.descriptor);
            return error;
        }
    }
    OpenedStoreFile opened{std::make_unique<SqliteConnection>(db), look.descriptor,
                           DeviceStore::SchemaVersion};
    const auto fail = [&opened](StoreError error) {
        opened.connection.reset();
        ::close(opened.descriptor);
        return error;
    };
    if (!sameFile(db, look.descriptor, path)) {
        return fail(swapped(path));
    }
    if (access != StoreAccess::Read) {
        if (auto error = prepare(*opened.connection, path, opened.schemaFound)) {
            // SQLite cannot make the -shm or -wal file there, and says only that it cannot open.
            struct statvfs fileSystem
            {};
            if (error->kind == StoreError::Kind::CannotOpen &&
                ::fstatvfs(look.descriptor, &fileSystem) == 0 &&
                (fileSystem.f_flag & ST_RDONLY) != 0) {
                return fail(systemError(EROFS, path));
            }
            return fail(*error);
        }
    }
    return opened;
}

} // namespace trellion::devices
