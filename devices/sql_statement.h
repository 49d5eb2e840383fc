#pragma once

#include <cstdint>
#include <optional>
#include <sqlite3.h>
#include <string>
#include <string_view>

namespace trellion::devices {

// A prepared statement with its values bound by name (":started" in the text, bound as
// ":started"), never pasted into the text. Errors are SQLite result codes, a name the text
// does not hold among them; the caller turns them into StoreErrors.
class SqlStatement final
{
public:
    SqlStatement(sqlite3* db, std::string_view sql);
    ~SqlStatement();
    SqlStatement(const SqlStatement&) = delete;
    SqlStatement& operator=(const SqlStatement&) = delete;

    int prepareResult() const { return m_prepared; }

    SqlStatement& bind(const char* name, std::int64_t value);
    SqlStatement& bind(const char* name, const std::string& text);
    SqlStatement& bind(const char* name, const std::optional<std::string>& text); // NULL if absent
    SqlStatement& bindNull(const char* name);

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
    // The parameter's position; 0 (and the failure kept for the next step) when the text has
    // no parameter of that name.
    int indexOf(const char* name);

    sqlite3_stmt* m_statement = nullptr;
    int m_prepared = SQLITE_OK;
    int m_failed = SQLITE_OK; // a failed bind, reported by the next step
};

} // namespace trellion::devices
