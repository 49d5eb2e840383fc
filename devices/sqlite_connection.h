#pragma once

#include "devices/store_connection.h"

#include <sqlite3.h>

namespace trellion::devices {

// A store file's connection through SQLite's C library. It owns the handle, which is opened
// and looked at by the file's opening (devices/sqlite_store_file.h).
class SqliteConnection final : public StoreConnection
{
public:
    explicit SqliteConnection(sqlite3* db) : m_db(db) {}
    ~SqliteConnection() override;

    sqlite3* handle() const { return m_db; }
    // Keeps SQLite's words and the system's errno for a failure that code reports, read at
    // once, before anything else runs on the handle.
    void noteFailure(int code);

    Backend backend() const override { return Backend::Sqlite; }
    std::unique_ptr<SqlStatement> prepare(std::string_view sql) override;
    bool execute(std::string_view sql) override;
    bool inTransaction() const override;
    bool lost() const override { return false; }
    StoreError failure(const std::string& location) const override;

private:
    sqlite3* m_db;
    int m_failedCode = SQLITE_OK;
    std::string m_failedWords;
    int m_failedErrno = 0;
};

} // namespace trellion::devices
