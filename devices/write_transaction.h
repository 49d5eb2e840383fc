#pragma once

#include <sqlite3.h>

namespace trellion::devices {

// One write transaction: BEGIN IMMEDIATE when made, COMMIT only when asked, ROLLBACK on every
// other way out (an early return, an exception), so that nothing half-written stays.
class WriteTransaction final
{
public:
    explicit WriteTransaction(sqlite3* db);
    ~WriteTransaction();
    WriteTransaction(const WriteTransaction&) = delete;
    WriteTransaction& operator=(const WriteTransaction&) = delete;

    // SQLITE_OK when the transaction began; else no transaction is open.
    int begun() const { return m_begun; }
    // SQLITE_OK when committed; else the transaction is rolled back when this goes.
    int commit();

private:
    sqlite3* m_db;
    int m_begun;
    bool m_open;
};

} // namespace trellion::devices
