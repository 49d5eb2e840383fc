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
// access does not record.
std::variant<std::unique_ptr<StoreConnection>, StoreError, std::monostate>
openServerStore(const std::string& location, StoreAccess access, const ServerWaits& waits);

} // namespace trellion::devices
