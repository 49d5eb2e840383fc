#pragma once

#include "devices/device_store.h"
#include "devices/store_connection.h"

#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace trellion::devices {

// The oldest PostgreSQL the store runs on, as libpq gives versions (13.0).
inline constexpr int MinimumServerVersion = 130000;

// Why a server of that version (libpq's number, the server's own text) is not used; nothing
// when it is new enough.
std::optional<StoreError> serverVersionProblem(int version, const std::string& versionText,
                                               const std::string& location);

// Opens the store in the database a server location names, for access: the location checked,
// the server connected within waits and its version checked, the session's bounds set, and
// the schema, kept with its version in the table trellion_schema, made or brought up to date
// (recording, changing) or only checked (reading). Nothing when the database holds no store and
// access does not record. schemaFound is the version the database held (0: none), read again
// under the schema's lock when the store was made or migrated.
std::variant<std::unique_ptr<StoreConnection>, StoreError, std::monostate>
openServerStore(const std::string& location, StoreAccess access, const ServerWaits& waits,
                std::int64_t& schemaFound);

// The sentence for a role that may read and write rows but may not make the store's tables
// (version 0) or bring an older schema (version) up to date: trellion-scan store init, run with
// a role that may create tables, does that once for every sensor.
StoreError schemaNotMadeError(const std::string& location, const std::string& role,
                              std::int64_t version);

} // namespace trellion::devices
