/*
 * Splits CSV text into records of fields that are views into it, and undoubles quotes only when a
 * field's text is asked for. The scan moves one position through the text, field by field, handing
 * each record over at its line end. One vector serves all records, so a callback must copy the
 * fields it wants to keep.
 */
#include "mac_vendors/csv_records.h"

namespace trellion::mac_vendors {

std::string CsvField::text() const
{
    if (!quoted) {
        return std::string(raw);
    }
    std::string unquoted;
    unquoted.reserve(raw.size());
    // Each doubled quote is kept once and its twin skipped: a""b becomes a"b.
    for (std::size_t i = 0; i < raw.size(); ++i) {
        unquoted += raw[i];
        if (raw[i] == '"' && i + 1 < raw.size() && raw[i + 1] == '"') {
            ++i;
        }
    }
    return unquoted;
}

void forEachCsvRecord(std::string_view text,
                      const std::function<void(const std::vector<CsvField>&)>& record)
{
    std::vector<CsvField> fields;
    std::size_t at = 0;
    while (at < text.size()) {
        fields.clear();
        for (;;) {
            CsvField field;
            std::size_t end = at;
            if (at < text.size() && text[at] == '"') {
                field.quoted = true;
                std::size_t close = at + 1;
                // Looks for a quote not followed by another. In "a""b",c the quote at 2 is
                // doubled, so the search resumes at 4 and stops at 5, giving the raw field a""b.
                for (;;) {
                    close = text.find('"', close);
                    if (close == std::string_view::npos || close + 1 >= text.size() ||
                        text[close + 1] != '"') {
                        break;
                    }
                    close += 2; // a doubled quote inside the field
                }
                if (close == std::string_view::npos) {
                    field.raw = text.substr(at + 1);
                    end = text.size();
                } else {
                    field.raw = text.substr(at + 1, close - at - 1);
                    // Whatever stands between the closing quote and the separator is skipped,
                    // including the CR of a CR LF.
                    end = text.find_first_of(",\n", close + 1);
                }
            } else {
                end = text.find_first_of(",\n", at);
                field.raw =
                    text.substr(at, end == std::string_view::npos ? text.size() - at : end - at);
            }
            if (!field.quoted && !field.raw.empty() && field.raw.back() == '\r') {
                field.raw.remove_suffix(1);
            }
            fields.push_back(field);
            if (end == std::string_view::npos || end >= text.size()) {
                at = text.size();
                break;
            }
            // After a final comma this equals the text's size, and the next turn adds an empty
            // last field: "a," gives two fields.
            at = end + 1;
            if (text[end] == '\n') {
                break;
            }
        }
        const bool empty = fields.size() == 1 && !fields[0].quoted && fields[0].raw.empty();
        if (!empty) {
            record(fields);
        }
    }
}

} // namespace trellion::mac_vendors
