/*
 * Runs the store's SQL on a SQLite database handle. A prepared statement keeps a reference to its
 * connection, so it may be stepped only while the connection lives. A failed bind is held back
 * until the next step, which then reports it in place of running; failures of preparing, stepping
 * and executing are noted on the connection, where failure() turns the latest into a StoreError.
 */
#include "devices/sqlite_connection.h"

#include "devices/sql_dialect.h"
#include "devices/store_errors.h"

#include <string>

namespace trellion::devices {
namespace {

class SqliteStatement final : public SqlStatement
{
public:
    SqliteStatement(SqliteConnection& connection, std::string_view sql)
        : m_connection(connection), m_sql(numberedParameters(sql, '?'))
    {
        m_prepared = sqlite3_prepare_v2(connection.handle(), m_sql.text.data(),
                                        static_cast<int>(m_sql.text.size()), &m_statement, nullptr);
        if (m_prepared != SQLITE_OK) {
            // Noted at once, while SQLite's message still belongs to this call.
            connection.noteFailure(m_prepared);
        }
    }
    ~SqliteStatement() override { sqlite3_finalize(m_statement); }

    SqlStatement& bind(const char* name, std::int64_t value) override
    {
        if (m_statement != nullptr) {
            keep(sqlite3_bind_int64(m_statement, indexOf(name), value));
        }
        return *this;
    }
    SqlStatement& bind(const char* name, const std::string& text) override
    {
        if (m_statement != nullptr) {
            // SQLITE_TRANSIENT makes SQLite copy the text, so the caller's string may go before
            // the step.
            keep(sqlite3_bind_text(m_statement, indexOf(name), text.data(),
                                   static_cast<int>(text.size()), SQLITE_TRANSIENT));
        }
        return *this;
    }
    SqlStatement& bindNull(const char* name) override
    {
        if (m_statement != nullptr) {
            keep(sqlite3_bind_null(m_statement, indexOf(name)));
        }
        return *this;
    }

    Step step() override
    {
        // A bind that failed since the last reset stops the statement from running. Without a
        // statement, the code from preparing is given, or SQLITE_MISUSE when the text compiled to
        // nothing, as an empty one does.
        int result = m_failed;
        if (m_statement == nullptr) {
            result = m_prepared != SQLITE_OK ? m_prepared : SQLITE_MISUSE;
        } else if (result == SQLITE_OK) {
            result = sqlite3_step(m_statement);
        }
        if (result == SQLITE_ROW) {
            return Step::Row;
        }
        if (result == SQLITE_DONE) {
            return Step::Done;
        }
        m_connection.noteFailure(result);
        return Step::Failed;
    }
    void reset() override
    {
        if (m_statement != nullptr) {
            sqlite3_reset(m_statement);
            // sqlite3_reset alone keeps the bound values, which would carry over into the next
            // run.
            sqlite3_clear_bindings(m_statement);
        }
        m_failed = SQLITE_OK;
    }

    std::int64_t integer(int column) const override
    {
        return sqlite3_column_int64(m_statement, column);
    }
    std::string text(int column) const override
    {
        // Read before the byte count, since this call may convert the value and the count must be
        // that of the converted text.
        const auto* bytes = sqlite3_column_text(m_statement, column);
        if (bytes == nullptr) {
            return {};
        }
        return {reinterpret_cast<const char*>(bytes),
                static_cast<std::size_t>(sqlite3_column_bytes(m_statement, column))};
    }
    bool isNull(int column) const override
    {
        return sqlite3_column_type(m_statement, column) == SQLITE_NULL;
    }

private:
    // The parameter's position; 0 (and the failure kept for the next step) when the text has
    // no parameter of that name.
    int indexOf(const char* name)
    {
        const auto found = m_sql.positions.find(name);
        if (found == m_sql.positions.end()) {
            keep(SQLITE_RANGE);
            return 0;
        }
        // Positions count from 0 and SQLite's parameters from 1: the first name is at 0 and is
        // bound as ?1.
        return static_cast<int>(found->second) + 1;
    }
    // A failed bind, reported by the next step.
    void keep(int result) { m_failed = m_failed == SQLITE_OK ? result : m_failed; }

    SqliteConnection& m_connection;
    NumberedSql m_sql; // the statement's text as prepared, and its values' numbers
    sqlite3_stmt* m_statement = nullptr;
    int m_prepared = SQLITE_OK;
    int m_failed = SQLITE_OK;
};

} // namespace

SqliteConnection::~SqliteConnection()
{
    // If statements are still open, sqlite3_close_v2 puts off the closing until the last is
    // finalized.
    sqlite3_close_v2(m_db);
}

void SqliteConnection::noteFailure(int code)
{
    m_failedCode = code;
    // Copied, because the next call on the handle may overwrite SQLite's own message.
    m_failedWords = sqlite3_errmsg(m_db);
    m_failedErrno = sqlite3_system_errno(m_db);
}

std::unique_ptr<SqlStatement> SqliteConnection::prepare(std::string_view sql)
{
    return std::make_unique<SqliteStatement>(*this, sql);
}

bool SqliteConnection::execute(std::string_view sql)
{
    // sqlite3_exec needs a terminated string, which a string_view does not promise; it runs every
    // statement in the text.
    const std::string text(sql);
    const int result = sqlite3_exec(m_db, text.c_str(), nullptr, nullptr, nullptr);
    if (result != SQLITE_OK) {
        noteFailure(result);
    }
    return result == SQLITE_OK;
}

bool SqliteConnection::inTransaction() const
{
    // Autocommit is off between BEGIN and the end of the transaction, including a rollback SQLite
    // makes itself after some errors.
    return sqlite3_get_autocommit(m_db) == 0;
}

StoreError SqliteConnection::failure(const std::string& location) const
{
    return sqliteStoreError(m_failedCode, m_failedWords, m_failedErrno, location);
}

} // namespace trellion::devices
