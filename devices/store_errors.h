#pragma once

#include "devices/device_store.h"

#include <sqlite3.h>
#include <string>

namespace trellion::devices {

// One sentence for what SQLite answered with `code` on the store at path, in SQLite's words
// (`words`) and with the system's errno it reported.
StoreError sqliteStoreError(int code, const std::string& words, int systemErrno,
                            const std::string& path);
// The same, read from the handle (null: SQLite could not even make one).
StoreError storeError(sqlite3* db, int code, const std::string& path);

// A store of a newer version, which is left as it is, and one of an older version that only
// recording brings up to date; on either backend.
StoreError newerSchemaError(const std::string& location, std::int64_t version);
StoreError olderSchemaError(const std::string& location, std::int64_t version);

// Every text is read through substr(text, 1, 1000): a file may hold anything, and what the
// program keeps in memory and prints stays small whatever it holds.
inline constexpr int StoredTextLimit = 1000;

// The columns of a device row, in the order readDevice takes them; the query joins networks
// as n and devices as d.
inline constexpr char DeviceColumns[] =
    "d.id, d.network_id, substr(n.subnet, 1, 1000), substr(d.mac, 1, 1000), d.last_address, "
    "d.first_seen, d.last_seen, substr(d.vendor, 1, 1000), substr(d.dns_name, 1, 1000), "
    "substr(d.mdns_name, 1, 1000), substr(d.netbios_name, 1, 1000), substr(d.label, 1, 1000), "
    "d.locally_administered, d.absent_since";
inline constexpr int DeviceColumnCount = 14;

class SqlStatement;
Device readDevice(const SqlStatement& row, int firstColumn = 0);

} // namespace trellion::devices
