#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace trellion::mac_vendors {

// One field of a CSV record as it stands in the text: a quoted field without its outer
// quotes, its doubled quotes still doubled.
struct CsvField
{
    std::string_view raw;
    bool quoted = false;

    // The field's text, doubled quotes made single.
    std::string text() const;
};

// Calls record once per record of a CSV text (RFC 4180): fields separated by commas, a field
// in double quotes may hold commas, line breaks and doubled quotes. Lines end in LF or CR LF;
// empty lines give no record. A quote left open runs to the end of the text. The fields
// point into text, which is never copied: registries of tens of thousands of rows are read
// in a few milliseconds.
void forEachCsvRecord(std::string_view text,
                      const std::function<void(const std::vector<CsvField>&)>& record);

} // namespace trellion::mac_vendors
