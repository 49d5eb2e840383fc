#pragma once

#include "devices/sql_statement.h"
#include "devices/store_error.h"

#include <memory>
#include <string>
#include <string_view>

namespace trellion::devices {

// Which database a connection talks to; the SQL that differs between them is chosen by it in
// one place (devices/sql_dialect.h).
enum class Backend
{
    Sqlite, // a file, SQLite's C library
    Server, // PostgreSQL, libpq
};

// One connection to the database that holds a store: prepared statements with named values,
// SQL without values, and what its last failure was. The store's recording, reading, labelling,
// forgetting and compaction are written once against it. One thread at a time.
class StoreConnection
{
public:
    virtual ~StoreConnection() = default;
    StoreConnection(const StoreConnection&) = delete;
    StoreConnection& operator=(const StoreConnection&) = delete;

    virtual Backend backend() const = 0;
    // A statement in the portable SQL of the store (named values ":name"). A text the
    // database cannot prepare fails the first step.
    virtual std::unique_ptr<SqlStatement> prepare(std::string_view sql) = 0;
    // Runs SQL without values, one statement or several; false on failure.
    virtual bool execute(std::string_view sql) = 0;
    // A transaction is open (a COMMIT that failed may leave one open).
    virtual bool inTransaction() const = 0;
    // The connection can no longer be used (the server went away or did not answer), so the
    // store has to be opened again.
    virtual bool lost() const = 0;
    // One sentence for the last failure of a statement or of execute, naming the store by its
    // location. Kept until the next failure, so that a rollback after it does not change it.
    virtual StoreError failure(const std::string& location) const = 0;

protected:
    StoreConnection() = default;
};

} // namespace trellion::devices
