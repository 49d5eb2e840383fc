#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trellion::results {

// How a column's cell texts order. The numbers are the ones the list's column kinds are set
// with; any other value orders every pair of rows as equal.
enum SortType : int
{
    SortNone = 0,      // not sortable: a header click does nothing
    SortText = 1,      // byte-wise, ignoring upper and lower case
    SortIPAddress = 5, // dotted IPv4 texts as 32-bit numbers
    // The Status column's words by concern (results/host_facts.h statusConcern): ascending
    // puts a changed gateway first, then changed MACs, new devices, known ones, blanks.
    SortStatus = 6
};

// Orders two cell texts of a column of the given kind: negative, zero or positive as a
// sorts before, with or after b in ascending order.
int compareCellTexts(std::string_view a, std::string_view b, SortType kind);

// The rows as a sort sees them: the text of a cell of the row at a position.
class RowTexts
{
public:
    virtual ~RowTexts() = default;
    virtual std::string cellText(int position, int column) const = 0;
};

// The sort state of one list: the column last sorted or clicked, its kind, and the one
// direction that a header click flips whatever column it is on.
struct SortState
{
    int column = 0;
    bool ascending = true;
    SortType kind = SortNone;
};

// The comparison of two rows by the state's column and kind, reversed when descending.
int compareRows(int position1, int position2, const RowTexts& rows, const SortState& state);

// Positions 0 .. rowCount-1 in their new order. Rows that compare equal keep their order.
std::vector<int> sortedRowOrder(int rowCount, const RowTexts& rows, const SortState& state);

// SortByColumn: the given column and direction become the list's state and the rows are
// ordered by it. Nothing for a column of kind SortNone.
std::optional<std::vector<int>> sortRowsByColumn(SortState& state, int column, bool ascending,
                                                 SortType kind, int rowCount, const RowTexts& rows);

// A click on a column header: the column and its kind are recorded; on a sortable column the
// direction flips and the rows are ordered by it (the new direction is state.ascending).
std::optional<std::vector<int>> sortRowsForColumnClick(SortState& state, int column, SortType kind,
                                                       int rowCount, const RowTexts& rows);

} // namespace trellion::results
