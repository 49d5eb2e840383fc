#pragma once

#include "inventory/csv_text.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The plain-text layouts trellion-scan writes its lists in: aligned columns for a terminal and
// CSV for spreadsheets. The cells are shown as given; making them safe is the caller's part.
namespace trellion::cli {

// Columns two spaces apart, each as wide as its widest cell in characters (UTF-8 names stay
// aligned), no spaces at a line's end, one line per row.
std::string alignedColumns(const std::vector<std::vector<std::string>>& lines);

// The longest cell of a terminal table, in characters: a store's label may be any length.
inline constexpr std::size_t TableCellLimit = 200;

// text cut after its first `characters` characters (UTF-8 sequences kept whole), with "..."
// added when it was longer.
std::string cutText(std::string_view text, std::size_t characters);

// CSV fields and lines, written as the Devices view's export writes them.
using inventory::csvField;
using inventory::csvLine;

} // namespace trellion::cli
