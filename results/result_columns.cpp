/*
 * Describes the list's columns in one table and derives from it the cell texts and the user's
 * choice of optional columns. A column's position in the table equals its ColumnKind value, which
 * lets kinds and positions be converted without a search. The choice is stored as comma-separated
 * keys; reading and writing both walk the table, so the result follows the list's order whatever
 * order the input had.
 */
#include "results/result_columns.h"

#include "platform/settings_store.h"
#include "results/host_facts.h"
#include "results/row_colors.h"

#include <algorithm>

namespace trellion::results {
namespace {
constexpr char ShownColumnsValue[] = "ShownColumns";
constexpr std::size_t TextLimit = 999;
} // namespace

const std::array<ResultColumn, ResultColumnCount>& resultColumns()
{
    // The entries must stand in the order of ColumnKind: columnIndex casts the kind to a position
    // and columnKindAt reads the kind back from here. A null key marks a column that is not
    // optional.
    static const std::array<ResultColumn, ResultColumnCount> columns{{
        {ColumnKind::Address, "Host IP Address", 140, SortIPAddress, nullptr},
        {ColumnKind::Name, "Host Name", 180, SortText, nullptr},
        {ColumnKind::Mac, "Host MAC Address", 180, SortText, nullptr},
        {ColumnKind::Description, "Description", 180, SortText, nullptr},
        {ColumnKind::BackColorCode, "Back Color Code", 0, SortNone, nullptr},
        {ColumnKind::TextColorCode, "Text Color Code", 0, SortNone, nullptr},
        {ColumnKind::Vendor, "Vendor", 180, SortText, "vendor"},
        {ColumnKind::Label, "Label", 140, SortText, "label"},
        // "2026-12-17 16:05" orders by time as text.
        {ColumnKind::FirstSeen, "First seen", 110, SortText, "firstSeen"},
        {ColumnKind::Status, "Status", 100, SortStatus, "status"},
    }};
    return columns;
}

int columnIndex(ColumnKind kind)
{
    return static_cast<int>(kind);
}

std::optional<ColumnKind> columnKindAt(int column)
{
    if (column < 0 || column >= ResultColumnCount) {
        return std::nullopt;
    }
    return resultColumns()[static_cast<std::size_t>(column)].kind;
}

std::string columnText(const HostRow& row, ColumnKind kind)
{
    const RowColorCodes codes = rowColorCodes(row.colors);
    switch (kind) {
    case ColumnKind::Address:
    case ColumnKind::Name:
    case ColumnKind::Mac:
    case ColumnKind::Description:
        // These four kinds have the values 0 to 3, the same numbers HostRow::cell expects.
        return row.cell(columnIndex(kind));
    case ColumnKind::BackColorCode:
        return codes.back;
    case ColumnKind::TextColorCode:
        return codes.text;
    case ColumnKind::Vendor:
        return row.facts.vendor.value_or(std::string());
    case ColumnKind::Label:
        return row.facts.label.value_or(std::string());
    case ColumnKind::FirstSeen:
        return row.facts.firstSeen ? shownTime(*row.facts.firstSeen) : std::string();
    case ColumnKind::Status:
        return statusText(row.facts);
    }
    return {};
}

std::vector<ColumnKind> parseShownColumns(std::string_view text)
{
    std::vector<std::string_view> keys;
    while (!text.empty()) {
        const std::size_t comma = text.find(',');
        // Without a comma, find gives npos and substr takes the whole rest as the last key.
        keys.push_back(text.substr(0, comma));
        text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    }
    std::vector<ColumnKind> shown;
    // Walking the table rather than the keys drops unknown and repeated names:
    // "status,foo,vendor,status" gives Vendor, then Status.
    for (const ResultColumn& column : resultColumns()) {
        // The null check has to come first, since a string_view cannot be compared with a null
        // key.
        if (column.optionalKey != nullptr &&
            std::find(keys.begin(), keys.end(), column.optionalKey) != keys.end()) {
            shown.push_back(column.kind);
        }
    }
    return shown;
}

std::string shownColumnsText(const std::vector<ColumnKind>& shown)
{
    std::string text;
    for (const ResultColumn& column : resultColumns()) {
        if (column.optionalKey == nullptr ||
            std::find(shown.begin(), shown.end(), column.kind) == shown.end()) {
            continue;
        }
        if (!text.empty()) {
            text += ',';
        }
        text += column.optionalKey;
    }
    return text;
}

std::vector<ColumnKind> loadShownColumns(platform::SettingsStore& store)
{
    if (!store.isReadable()) {
        return {};
    }
    const std::optional<std::string> text = store.readText(ShownColumnsValue);
    // Only the first 999 bytes are parsed; a key cut off at that limit matches no column and is
    // ignored. The view points into text, which outlives the call.
    return text ? parseShownColumns(std::string_view(*text).substr(0, TextLimit))
                : std::vector<ColumnKind>{};
}

void saveShownColumns(platform::SettingsStore& store, const std::vector<ColumnKind>& shown)
{
    store.writeText(ShownColumnsValue, shownColumnsText(shown));
    store.flush();
}

} // namespace trellion::results
