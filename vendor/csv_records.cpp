/*
 * Splits CSV text into records in one pass: characters collect in a field, a comma moves the field
 * into the record, and a line end moves the record into the result.
 */
#include "vendor/csv_records.h"

namespace trellion::vendor {

std::vector<std::vector<std::string>> readCsvRecords(std::string_view text)
{
    std::vector<std::vector<std::string>> records;
    std::vector<std::string> record;
    std::string field;
    bool quoted = false;
    // Tells an empty field from no field: "a," gives two fields, the second empty, while a blank
    // line gives no record.
    bool fieldStarted = false;
    const auto endRecord = [&] {
        if (fieldStarted || !record.empty()) {
            record.push_back(std::move(field));
            records.push_back(std::move(record));
        }
        record.clear();
        field.clear();
        fieldStarted = false;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            // The second quote of a pair is skipped, or it would close the field.
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
            continue;
        }
        switch (c) {
        case '"':
            quoted = true;
            fieldStarted = true;
            break;
        case ',':
            record.push_back(std::move(field));
            field.clear();
            fieldStarted = true;
            break;
        case '\r':
            if (i + 1 < text.size() && text[i + 1] == '\n') {
                break; // the LF ends the record
            }
            field += c;
            fieldStarted = true;
            break;
        case '\n':
            endRecord();
            break;
        default:
            field += c;
            fieldStarted = true;
        }
    }
    // Ends a last line that has no LF; after a final LF it adds nothing.
    endRecord();
    return records;
}

} // namespace trellion::vendor
