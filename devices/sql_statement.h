#pragma once

#include <cstdint>
#include <optional>
#include <sqlite3.h>
#include <string>
#include <string_view>

namespace trellion::devices {

// A prepared statement with its values bound by position (1, 2, ...), never pasted into the
// text. Errors are SQLite result codes; the caller turns them into StoreErrors.
class SqlStatement final
{
public:
    SqlStatement(sqlite3* db, std::string_view sql);
    ~SqlStatement();
    SqlStatement(const SqlStatement&) = delete;
    SqlStatement& operator=(const SqlStatement&) = delete;

    int prepareResult() const { return m_prepared; }

    SqlStatement& bind(int index, std::int64_t value);
    SqlStatement& bind(int index, const std::string& text);
    SqlStatement& bind(int index, const std::optional<std::string>& text); // NULL when absent
    SqlStatement& bindNull(int index);

    // SQLITE_ROW while rows come, SQLITE_DONE at the end, else an error code.
    int step();
    // Runs a statement that returns no rows (or ignores them); SQLITE_DONE on success.
    int run();
    void reset();

    std::int64_t integer(int column) const;
    std::string text(int column) const;
    std::optional<std::string> optionalText(int column) const;
    bool isNull(int column) const;

private:
    sqlite3_stmt* m_statement = nullptr;
    int m_prepared = SQLITE_OK;
    int m_failed = SQLITE_OK; // a failed bind, reported by the next step
};

} // namespace trellion::devices
