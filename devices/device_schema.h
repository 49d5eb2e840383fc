#pragma once

#include "devices/store_connection.h"

#include <string_view>

namespace trellion::devices {

// The SQL that made the tables of a schema version from the one before it (version 1: from
// nothing), as SQLite takes it; schemaFor (devices/sql_dialect.h) makes the server's of it.
std::string_view schemaStep(int version);

// Brings an open store from version `from` up to `to`, inside the caller's transaction, with
// the same steps on both backends. False on the first failure (connection.failure() says it).
// Where the version is kept is the backend's own (SQLite's user_version, the server's
// trellion_schema table), written by the caller.
bool migrateSchema(StoreConnection& connection, int from, int to);

} // namespace trellion::devices
