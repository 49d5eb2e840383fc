#pragma once

#include "devices/device_store.h"

#include <sqlite3.h>
#include <string>

namespace trellion::devices {

// One sentence for what SQLite answered with `code` on the store at path.
StoreError storeError(sqlite3* db, int code, const std::string& path);

// The columns of a device row, in the order readDevice takes them; the query joins networks
// as n and devices as d.
inline constexpr char DeviceColumns[] =
    "d.id, d.network_id, n.subnet, d.mac, d.last_address, d.first_seen, d.last_seen, d.vendor, "
    "d.dns_name, d.mdns_name, d.netbios_name, d.label, d.locally_administered, d.absent_since";

class SqlStatement;
Device readDevice(const SqlStatement& row, int firstColumn = 0);

} // namespace trellion::devices
