#include "devices/write_transaction.h"

namespace trellion::devices {

WriteTransaction::WriteTransaction(StoreConnection& connection, TransactionPurpose purpose)
    : m_connection(connection),
      m_begun(connection.execute(beginTransaction(connection.backend(), purpose))), m_open(m_begun)
{
    // On the server the transaction may have begun and its lock not been granted.
    if (!m_begun && connection.inTransaction()) {
        connection.execute("ROLLBACK");
    }
}

WriteTransaction::~WriteTransaction()
{
    // SQLite ends a transaction itself on some failures (a full disk): then there is nothing to
    // roll back, and trying would replace the failure's words.
    if (m_open && m_connection.inTransaction()) {
        m_connection.execute("ROLLBACK");
    }
}

bool WriteTransaction::commit()
{
    if (!m_open) {
        return false;
    }
    const bool committed = m_connection.execute("COMMIT");
    // A COMMIT that SQLite found busy leaves the transaction open; any other failure has ended
    // it already.
    m_open = !committed && m_connection.inTransaction();
    return committed;
}

} // namespace trellion::devices
