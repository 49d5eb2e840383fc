#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace trellion::vendor {

// The records of a CSV text (RFC 4180): fields separated by commas, a field in double quotes
// may hold commas, line breaks and doubled quotes. Lines end in LF or CR LF; empty lines give
// no record. A quote left open runs to the end of the text.
std::vector<std::vector<std::string>> readCsvRecords(std::string_view text);

} // namespace trellion::vendor
