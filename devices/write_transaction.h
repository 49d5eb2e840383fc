#pragma once

#include "devices/sql_dialect.h"
#include "devices/store_connection.h"

namespace trellion::devices {

// One write transaction, begun as the backend begins one for its purpose (beginTransaction),
// COMMIT only when asked, ROLLBACK on every other way out (an early return, an exception), so
// that nothing half-written stays. A failure's sentence is the connection's (failure()), which
// the rollback leaves as it was.
class WriteTransaction final
{
public:
    WriteTransaction(StoreConnection& connection, TransactionPurpose purpose);
    ~WriteTransaction();
    WriteTransaction(const WriteTransaction&) = delete;
    WriteTransaction& operator=(const WriteTransaction&) = delete;

    // The transaction began; else none is open.
    bool begun() const { return m_begun; }
    // True when committed; else the transaction is rolled back when this goes.
    bool commit();

private:
    StoreConnection& m_connection;
    bool m_begun;
    bool m_open;
};

} // namespace trellion::devices
