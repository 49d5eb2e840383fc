#pragma once

#include "results/row_compare.h"
#include "results/scan_results.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trellion::platform {
class SettingsStore;
}

namespace trellion::results {

// What a column of the results list shows. The order is the columns' order in the list.
enum class ColumnKind
{
    Address,
    Name,
    Mac,
    Description,
    BackColorCode, // hidden: the row's background colour as a decimal code
    TextColorCode, // hidden: the row's text colour as a decimal code
    Vendor,
    Label,
    FirstSeen,
    Status,
};

struct ResultColumn
{
    ColumnKind kind;
    const char* caption;
    int width;         // pixels, when shown
    SortType sortType; // how a header click orders the rows
    // Shown only when the user chooses it; off by default. Its name in the settings.
    const char* optionalKey;
};

inline constexpr int ResultColumnCount = 10;

// Every column of the results list, in the list's order: the four the reports have, the two
// hidden colour cells, and the optional ones.
const std::array<ResultColumn, ResultColumnCount>& resultColumns();

// The column of that kind.
int columnIndex(ColumnKind kind);
// Nothing for a position outside the table.
std::optional<ColumnKind> columnKindAt(int column);

// The text of a row's cell: the four report columns as they are, the colour codes ("" when the
// row has no colours), the optional columns from what is known of the device ("" when unknown).
std::string columnText(const HostRow& row, ColumnKind kind);

// The optional columns the user chose, as the settings remember them, in the list's order.
// Unknown names are ignored, so settings written by a later version still load.
std::vector<ColumnKind> parseShownColumns(std::string_view text);
std::string shownColumnsText(const std::vector<ColumnKind>& shown);
// Nothing chosen when the settings hold none or cannot be read.
std::vector<ColumnKind> loadShownColumns(platform::SettingsStore& store);
void saveShownColumns(platform::SettingsStore& store, const std::vector<ColumnKind>& shown);

} // namespace trellion::results
