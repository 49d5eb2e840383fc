#include "devices/write_transaction.h"

namespace trellion::devices {

WriteTransaction::WriteTransaction(sqlite3* db)
    : m_db(db), m_begun(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr)),
      m_open(m_begun == SQLITE_OK)
{}

WriteTransaction::~WriteTransaction()
{
    if (m_open) {
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
}

int WriteTransaction::commit()
{
    if (!m_open) {
        return m_begun != SQLITE_OK ? m_begun : SQLITE_MISUSE;
    }
    const int result = sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr);
    // A COMMIT that failed with SQLITE_BUSY leaves the transaction open; any other failure
    // has ended it already (sqlite3_get_autocommit says which).
    m_open = result != SQLITE_OK && sqlite3_get_autocommit(m_db) == 0;
    return result;
}

} // namespace trellion::devices
