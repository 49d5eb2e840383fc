#include "devices/device_store.h"

#include "devices/device_schema.h"
#include "devices/sql_statement.h"
#include "devices/store_errors.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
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
    SqlStatement statement(db, sql);
    const int result = statement.step();
    if (result == SQLITE_ROW) {
        value = statement.integer(0);
        return SQLITE_OK;
    }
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

// Checks what the file is and brings an older store up to date. The file is written only when
// it is empty or a store of an older version.
std::optional<StoreError> prepare(sqlite3* db, const std::string& path)
{
    sqlite3_busy_handler(db, waitWhileBusy, nullptr);
    std::int64_t applicationId = 0;
    std::int64_t version = 0;
    std::int64_t tables = 0;
    for (const auto& [sql, value] : {std::pair{"PRAGMA application_id", &applicationId},
                                     std::pair{"PRAGMA user_version", &version},
                                     std::pair{"SELECT COUNT(*) FROM sqlite_master", &tables}}) {
        if (const int result = pragmaNumber(db, sql, *value); result != SQLITE_OK) {
            return storeError(db, result, path);
        }
    }
    const bool empty = version == 0 && tables == 0 && applicationId == 0;
    if (!empty && applicationId != DeviceStore::ApplicationId) {
        return StoreError{StoreError::Kind::NotAStore,
                          "The device store " + path +
                              " is an SQLite database of another program; it is left as it is."};
    }
    if (version > DeviceStore::SchemaVersion) {
        return StoreError{StoreError::Kind::NewerSchema,
                          "The device store " + path + " was written by a newer Trellion (schema " +
                              std::to_string(version) + ", this one knows up to " +
                              std::to_string(DeviceStore::SchemaVersion) +
                              "); it is left as it is."};
    }
    exec(db, "PRAGMA foreign_keys = ON");
    if (version < DeviceStore::SchemaVersion) {
        // Outside a transaction, as SQLite wants; a no-op when the file is in WAL already.
        if (const int result = exec(db, "PRAGMA journal_mode = WAL"); result != SQLITE_OK) {
            return storeError(db, result, path);
        }
        if (const int result = exec(db, "BEGIN IMMEDIATE"); result != SQLITE_OK) {
            return storeError(db, result, path);
        }
        // Another process may have brought it up to date while this one waited.
        int result = pragmaNumber(db, "PRAGMA user_version", version);
        if (result == SQLITE_OK && version < DeviceStore::SchemaVersion) {
            result = migrateSchema(db, static_cast<int>(version), DeviceStore::SchemaVersion);
        }
        if (result == SQLITE_OK) {
            const std::string stamp =
                "PRAGMA application_id = " + std::to_string(DeviceStore::ApplicationId) +
                "; PRAGMA user_version = " + std::to_string(DeviceStore::SchemaVersion);
            result = exec(db, stamp.c_str());
        }
        if (result == SQLITE_OK) {
            result = exec(db, "COMMIT");
        }
        if (result != SQLITE_OK) {
            StoreError error = storeError(db, result, path);
            exec(db, "ROLLBACK");
            return error;
        }
    }
    // In WAL a commit survives the process being killed; only a power cut may take the last.
    exec(db, "PRAGMA synchronous = NORMAL");
    return std::nullopt;
}

} // namespace

DeviceStore::DeviceStore(sqlite3* db, std::string path) : m_db(db), m_path(std::move(path)) {}

DeviceStore::~DeviceStore()
{
    sqlite3_close_v2(m_db);
}

std::variant<std::unique_ptr<DeviceStore>, StoreError> DeviceStore::open(const std::string& path)
{
    if (auto error = makeFolders(path)) {
        return *error;
    }
    sqlite3* db = nullptr;
    const int result =
        sqlite3_open_v2(path.c_str(), &db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW, nullptr);
    if (result != SQLITE_OK) {
        StoreError error = storeError(db, result, path);
        const int systemError = db != nullptr ? sqlite3_system_errno(db) : 0;
        if (systemError == EROFS || systemError == EACCES || systemError == EPERM) {
            error = {StoreError::Kind::ReadOnly, "The device store " + path +
                                                     " cannot be made or opened (" +
                                                     std::strerror(systemError) + ")."};
        }
        sqlite3_close_v2(db);
        return error;
    }
    std::unique_ptr<DeviceStore> store(new DeviceStore(db, path));
    if (auto error = prepare(db, path)) {
        return *error;
    }
    return store;
}

std::variant<std::unique_ptr<DeviceStore>, StoreError, std::monostate>
DeviceStore::openExisting(const std::string& path)
{
    struct stat status
    {};
    if (::stat(path.c_str(), &status) != 0 && errno == ENOENT) {
        return std::monostate{};
    }
    auto opened = open(path);
    if (auto* error = std::get_if<StoreError>(&opened)) {
        return *error;
    }
    return std::get<std::unique_ptr<DeviceStore>>(std::move(opened));
}

std::variant<std::optional<Network>, StoreError>
DeviceStore::latestNetwork(const std::string& subnet)
{
    SqlStatement query(m_db, "SELECT id, subnet, gateway_mac, first_seen, last_seen FROM networks "
                             "WHERE subnet = ?1 ORDER BY last_seen DESC, id DESC");
    query.bind(1, subnet);
    const int result = query.step();
    if (result == SQLITE_DONE) {
        return std::optional<Network>();
    }
    if (result != SQLITE_ROW) {
        return storeError(m_db, result, m_path);
    }
    return std::optional<Network>(Network{query.integer(0), query.text(1), query.optionalText(2),
                                          query.integer(3), query.integer(4)});
}

std::variant<std::vector<Network>, StoreError> DeviceStore::networks()
{
    SqlStatement query(m_db, "SELECT id, subnet, gateway_mac, first_seen, last_seen FROM networks "
                             "ORDER BY id");
    std::vector<Network> networks;
    int result = SQLITE_ROW;
    while ((result = query.step()) == SQLITE_ROW) {
        networks.push_back(Network{query.integer(0), query.text(1), query.optionalText(2),
                                   query.integer(3), query.integer(4)});
    }
    if (result != SQLITE_DONE) {
        return storeError(m_db, result, m_path);
    }
    return networks;
}

std::variant<std::vector<Device>, StoreError> DeviceStore::devices(std::int64_t networkId)
{
    SqlStatement query(m_db, std::string("SELECT ") + DeviceColumns +
                                 " FROM devices d JOIN networks n ON n.id = d.network_id"
                                 " WHERE ?1 = 0 OR d.network_id = ?1"
                                 " ORDER BY d.network_id, d.last_address, d.mac");
    query.bind(1, networkId);
    std::vector<Device> devices;
    SqlStatement count(m_db, "SELECT COUNT(*) FROM devices WHERE ?1 = 0 OR network_id = ?1");
    count.bind(1, networkId);
    if (count.step() == SQLITE_ROW) {
        devices.reserve(static_cast<std::size_t>(count.integer(0)));
    }
    int result = SQLITE_ROW;
    while ((result = query.step()) == SQLITE_ROW) {
        devices.push_back(readDevice(query));
    }
    if (result != SQLITE_DONE) {
        return storeError(m_db, result, m_path);
    }
    return devices;
}

std::variant<std::vector<DeviceEvent>, StoreError> DeviceStore::events(Time since,
                                                                       std::int64_t networkId)
{
    SqlStatement query(m_db, "SELECT e.id, e.time, e.network_id, n.subnet, e.kind, d.mac, "
                             "e.address, e.previous, d.label, d.dns_name, d.mdns_name, "
                             "d.netbios_name, d.vendor"
                             " FROM events e JOIN devices d ON d.id = e.device_id"
                             " JOIN networks n ON n.id = e.network_id"
                             " WHERE e.time >= ?1 AND (?2 = 0 OR e.network_id = ?2)"
                             " ORDER BY e.time, e.id");
    query.bind(1, since).bind(2, networkId);
    std::vector<DeviceEvent> events;
    int result = SQLITE_ROW;
    while ((result = query.step()) == SQLITE_ROW) {
        DeviceEvent event;
        event.id = query.integer(0);
        event.time = query.integer(1);
        event.networkId = query.integer(2);
        event.subnet = query.text(3);
        event.kind = eventKindNamed(query.text(4)).value_or(EventKind::New);
        event.mac = query.text(5);
        event.address = static_cast<scan::Ipv4>(query.integer(6));
        event.previous = query.optionalText(7);
        event.label = query.optionalText(8);
        event.names = {query.optionalText(9), query.optionalText(10), query.optionalText(11)};
        event.vendor = query.optionalText(12);
        events.push_back(std::move(event));
    }
    if (result != SQLITE_DONE) {
        return storeError(m_db, result, m_path);
    }
    return events;
}

std::variant<int, StoreError> DeviceStore::label(const std::string& mac, const std::string& text)
{
    const std::optional<std::string> canonical = canonicalMac(mac);
    if (!canonical) {
        return 0;
    }
    SqlStatement update(m_db, "UPDATE devices SET label = ?1 WHERE mac = ?2");
    update.bind(1, text.empty() ? std::optional<std::string>() : text).bind(2, *canonical);
    if (const int result = update.run(); result != SQLITE_DONE) {
        return storeError(m_db, result, m_path);
    }
    return sqlite3_changes(m_db);
}

std::variant<int, StoreError> DeviceStore::forget(const std::string& mac)
{
    const std::optional<std::string> canonical = canonicalMac(mac);
    if (!canonical) {
        return 0;
    }
    // Sightings, daily sightings and events go with the device (ON DELETE CASCADE).
    SqlStatement remove(m_db, "DELETE FROM devices WHERE mac = ?1");
    remove.bind(1, *canonical);
    if (const int result = remove.run(); result != SQLITE_DONE) {
        return storeError(m_db, result, m_path);
    }
    return sqlite3_changes(m_db);
}

} // namespace trellion::devices
