#include "devices/sql_statement.h"

namespace trellion::devices {

SqlStatement::SqlStatement(sqlite3* db, std::string_view sql)
{
    m_prepared =
        sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &m_statement, nullptr);
}

SqlStatement::~SqlStatement()
{
    sqlite3_finalize(m_statement);
}

int SqlStatement::indexOf(const char* name)
{
    const int index = sqlite3_bind_parameter_index(m_statement, name);
    if (index == 0 && m_failed == SQLITE_OK) {
        m_failed = SQLITE_RANGE;
    }
    return index;
}

SqlStatement& SqlStatement::bind(const char* name, std::int64_t value)
{
    if (m_statement != nullptr) {
        const int index = indexOf(name);
        const int result = sqlite3_bind_int64(m_statement, index, value);
        m_failed = m_failed == SQLITE_OK ? result : m_failed;
    }
    return *this;
}

SqlStatement& SqlStatement::bind(const char* name, const std::string& text)
{
    if (m_statement != nullptr) {
        const int index = indexOf(name);
        const int result = sqlite3_bind_text(m_statement, index, text.data(),
                                             static_cast<int>(text.size()), SQLITE_TRANSIENT);
        m_failed = m_failed == SQLITE_OK ? result : m_failed;
    }
    return *this;
}

SqlStatement& SqlStatement::bind(const char* name, const std::optional<std::string>& text)
{
    return text ? bind(name, *text) : bindNull(name);
}

SqlStatement& SqlStatement::bindNull(const char* name)
{
    if (m_statement != nullptr) {
        const int index = indexOf(name);
        const int result = sqlite3_bind_null(m_statement, index);
        m_failed = m_failed == SQLITE_OK ? result : m_failed;
    }
    return *this;
}

int SqlStatement::step()
{
    if (m_statement == nullptr) {
        return m_prepared != SQLITE_OK ? m_prepared : SQLITE_MISUSE;
    }
    if (m_failed != SQLITE_OK) {
        return m_failed;
    }
    return sqlite3_step(m_statement);
}

int SqlStatement::run()
{
    int result = step();
    while (result == SQLITE_ROW) {
        result = step();
    }
    return result;
}

void SqlStatement::reset()
{
    if (m_statement != nullptr) {
        sqlite3_reset(m_statement);
        sqlite3_clear_bindings(m_statement);
    }
    m_failed = SQLITE_OK;
}

std::int64_t SqlStatement::integer(int column) const
{
    return sqlite3_column_int64(m_statement, column);
}

std::string SqlStatement::text(int column) const
{
    const auto* bytes = sqlite3_column_text(m_statement, column);
    if (bytes == nullptr) {
        return {};
    }
    return {reinterpret_cast<const char*>(bytes),
            static_cast<std::size_t>(sqlite3_column_bytes(m_statement, column))};
}

std::optional<std::string> SqlStatement::optionalText(int column) const
{
    if (isNull(column)) {
        return std::nullopt;
    }
    return text(column);
}

bool SqlStatement::isNull(int column) const
{
    return sqlite3_column_type(m_statement, column) == SQLITE_NULL;
}

} // namespace trellion::devices
