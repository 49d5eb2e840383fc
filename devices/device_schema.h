#pragma once

#include <sqlite3.h>
#include <string_view>

namespace trellion::devices {

// The SQL that made the tables of a schema version from the one before it (version 1: from
// nothing). Plain SQL that a server-backed database also reads, but for WITHOUT ROWID.
std::string_view schemaStep(int version);

// Brings an open store from version `from` up to `to`, inside the caller's transaction.
// SQLITE_OK or the first error.
int migrateSchema(sqlite3* db, int from, int to);

} // namespace trellion::devices
