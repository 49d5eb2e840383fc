#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace trellion::devices {

// What one step of a statement gave: a row to read, the end, or a failure that the statement's
// connection describes (StoreConnection::failure).
enum class Step
{
    Row,
    Done,
    Failed,
};

// A prepared statement of a store connection, its values bound by name (":started" in the text,
// bound as ":started"), never pasted into the text. A name the text does not hold fails the next
// step; a parameter left unbound is NULL.
class SqlStatement
{
public:
    virtual ~SqlStatement() = default;
    SqlStatement(const SqlStatement&) = delete;
    SqlStatement& operator=(const SqlStatement&) = delete;

    virtual SqlStatement& bind(const char* name, std::int64_t value) = 0;
    virtual SqlStatement& bind(const char* name, const std::string& text) = 0;
    SqlStatement& bind(const char* name, const std::optional<std::string>& text); // NULL if absent
    virtual SqlStatement& bindNull(const char* name) = 0;

    // Row while rows come, Done at the end, else Failed.
    virtual Step step() = 0;
    // Runs a statement to its end, its rows ignored; Done on success.
    Step run();
    // Ready to run again, every value unbound.
    virtual void reset() = 0;

    virtual std::int64_t integer(int column) const = 0;
    virtual std::string text(int column) const = 0;
    std::optional<std::string> optionalText(int column) const;
    virtual bool isNull(int column) const = 0;

protected:
    SqlStatement() = default;
};

} // namespace trellion::devices
