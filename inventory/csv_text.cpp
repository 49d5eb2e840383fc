/*
 * Builds CSV text, quoting just the fields whose content would otherwise break the line into wrong
 * cells.
 */
#include "inventory/csv_text.h"

namespace trellion::inventory {

std::string csvField(const std::string& field)
{
    if (field.find_first_of(",\"\r\n") == std::string::npos) {
        return field;
    }
    std::string quoted = "\"";
    for (const char c : field) {
        quoted += c;
        // A field 5" disk is written as "5"" disk".
        if (c == '"') {
            quoted += '"';
        }
    }
    return quoted + "\"";
}

std::string csvLine(const std::vector<std::string>& cells)
{
    std::string line;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        line += csvField(cells[i]) + (i + 1 < cells.size() ? "," : "\n");
    }
    // Without cells the loop adds no line end, so it is supplied here.
    return line.empty() ? "\n" : line;
}

} // namespace trellion::inventory
