/*
 * Lays out rows as padded columns and shortens long texts, counting characters by the bytes that
 * do not continue a UTF-8 sequence.
 */
#include "cli/text_columns.h"

#include <algorithm>

namespace trellion::cli {
namespace {

std::size_t characterCount(const std::string& text)
{
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

} // namespace

std::string alignedColumns(const std::vector<std::vector<std::string>>& lines)
{
    if (lines.empty()) {
        return {};
    }
    // The first line fixes the number of columns; cells beyond it in longer lines are neither
    // measured nor padded.
    std::vector<std::size_t> widths(lines.front().size(), 0);
    for (const auto& line : lines) {
        for (std::size_t i = 0; i < line.size() && i < widths.size(); ++i) {
            widths[i] = std::max(widths[i], characterCount(line[i]));
        }
    }
    std::string text;
    for (const auto& line : lines) {
        std::string row;
        for (std::size_t i = 0; i < line.size(); ++i) {
            row += line[i];
            if (i + 1 < line.size() && i < widths.size()) {
                // In a column 5 wide, a cell of 3 characters gets 5 - 3 + 2 = 4 spaces.
                row += std::string(widths[i] - characterCount(line[i]) + 2, ' ');
            }
        }
        row.erase(row.find_last_not_of(' ') + 1);
        text += row + "\n";
    }
    return text;
}

std::string cutText(std::string_view text, std::size_t characters)
{
    std::size_t count = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        // count rises only at a character's first byte. With a limit of 3, "abcd" is cut at the d,
        // while "abc" comes back whole.
        if ((static_cast<unsigned char>(text[at]) & 0xC0) != 0x80 && count++ == characters) {
            return std::string(text.substr(0, at)) + "...";
        }
    }
    return std::string(text);
}

} // namespace trellion::cli
