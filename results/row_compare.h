#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trellion {

// How a column's cell texts order. Values are those the list has always used; any
// other value orders every pair of rows as equal.
enum SortType : int
{
    SortNone = 0,     // not sortable: a header click does nothing
    SortText = 1,     // byte-wise, ignoring upper and lower case
    SortIPAddress = 5 // dotted IPv4 texts as 32-bit numbers
};

// Orders two cell texts of a column of the given kind: negative, zero or positive as a
// sorts before, with or after b in ascending order.
int compareCellTexts(std::string_view a, std::string_view b, SortType kind);

// The list as a sort sees it: the text of a cell of the row whose item data is given
// (item data is the row's position once the rows are renumbered).
class RowTexts
{
public:
    virtual ~RowTexts() = default;
    virtual std::string cellText(std::int64_t itemData, int column) const = 0;
};

// The one sort state of the process, shared by every results list: a header click flips
// the one direction whatever column it is on.
int SortColumn();
bool SortAscending();
SortType SortKind();

// The comparison a sort hands the list: the texts of column SortColumn of both rows,
// ordered by SortKind, reversed when SortAscending is false.
int CompareRows(std::int64_t itemData1, std::int64_t itemData2, const RowTexts& list);

// Positions 0 .. rowCount-1 in their new order, for a list whose item data are the
// positions. Rows that compare equal keep their order.
std::vector<int> sortedRowOrder(int rowCount, const RowTexts& list);

// SortByColumn: the given column and direction become the process-wide state and the rows
// are ordered by it. Nothing for a column of kind SortNone, and nothing (the state left
// alone) while another sort is under way, since the state serves one sort at a time.
std::optional<std::vector<int>> sortRowsByColumn(int column, bool ascending, SortType kind,
                                                 int rowCount, const RowTexts& list);

// A click on a column header: the column and its kind are recorded; on a sortable column
// the process-wide direction flips and the rows are ordered by it (the new direction is
// SortAscending()). Nothing while another sort is under way.
std::optional<std::vector<int>> sortRowsForColumnClick(int column, SortType kind, int rowCount,
                                                       const RowTexts& list);

// Held by a sort from the first change of the process-wide state to the last comparison.
class SortRun
{
public:
    SortRun();
    ~SortRun();
    SortRun(const SortRun&) = delete;
    SortRun& operator=(const SortRun&) = delete;

    // False when another sort holds the state; this one must then change nothing.
    bool claimed() const { return m_claimed; }

private:
    bool m_claimed;
};

} // namespace trellion
