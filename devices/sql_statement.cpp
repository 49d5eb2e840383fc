/*
 * Builds run() and the optional-text calls on the virtual calls of a backend's statement.
 */
#include "devices/sql_statement.h"

namespace trellion::devices {

SqlStatement& SqlStatement::bind(const char* name, const std::optional<std::string>& text)
{
    // Dereferenced, the text picks the std::string overload, not this one again.
    return text ? bind(name, *text) : bindNull(name);
}

Step SqlStatement::run()
{
    Step result = step();
    while (result == Step::Row) {
        result = step();
    }
    return result;
}

std::optional<std::string> SqlStatement::optionalText(int column) const
{
    if (isNull(column)) {
        return std::nullopt;
    }
    return text(column);
}

} // namespace trellion::devices
