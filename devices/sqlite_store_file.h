#pragma once

#include "devices/device_store.h"
#include "devices/sqlite_connection.h"

#include <memory>
#include <string>
#include <variant>

namespace trellion::devices {

// A store file as opened: its SQLite connection, and a descriptor of the file as first looked
// at, kept open so that its identity holds (fileReplaced).
struct OpenedStoreFile
{
    std::unique_ptr<SqliteConnection> connection;
    int descriptor = -1;
    // The schema's version the file held when it was opened (0: it was empty and made now).
    std::int64_t schemaFound = 0;
};

// Opens the store file at path for access (docs/devices.md: who may have made it, what may be
// written): nothing when it does not exist or is empty and access does not record.
std::variant<OpenedStoreFile, StoreError, std::monostate> openStoreFile(const std::string& path,
                                                                        StoreAccess access);

// True when path no longer names the file descriptor is (deleted, or another file put there).
bool fileReplaced(int descriptor, const std::string& path);

} // namespace trellion::devices
