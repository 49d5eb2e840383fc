#pragma once

#include <cstdint>
#include <string>

namespace trellion {

// The results list as its own (UI) thread sees it, with rows found by their address text.
// Only ever called on that thread; ChannelResultsSink brings other threads there.
class ResultsTable
{
public:
    virtual ~ResultsTable() = default;
    virtual int rowCount() const = 0;
    // Inserts a row with the address in column 0, image 0 and item data 0; a position past
    // the end appends. Returns the position the row got, -1 when none.
    virtual int insertRow(int position, const std::string& address) = 0;
    // The first row whose column 0 holds the address, -1 when there is none.
    virtual int findRow(const std::string& address) const = 0;
    virtual void setCellText(int row, int column, const std::string& text) = 0;
    virtual void setRowColors(int row, std::int64_t textColour, std::int64_t backColour) = 0;
    virtual void deleteAllRows() = 0;
};

} // namespace trellion
