#pragma once

#include <cstdint>
#include <string>

namespace trellion {

// What a probe and the scan run do to the results list. Rows are addressed by their
// address text after insertion, so a re-sort while probes still write cannot make a
// probe write into another host's row. Implementations are safe to call from any thread.
class ResultsSink
{
public:
    virtual ~ResultsSink() = default;
    virtual int rowCount() = 0;
    // Inserts a row with the address in column 0 (image 0, item data 0) at position;
    // returns the position the row got, -1 when it could not be inserted.
    virtual int insertRow(int position, const std::string& address) = 0;
    virtual void setCell(const std::string& address, int column, const std::string& text) = 0;
    // Colours are 0x00BBGGRR values; -1 for either clears both.
    virtual void setRowColors(const std::string& address, std::int64_t textColour,
                              std::int64_t backColour) = 0;
    virtual void deleteAllRows() = 0;
};

} // namespace trellion
