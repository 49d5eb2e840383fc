/*
 * Compares cell texts by the kind of their column and works out the order of rows, without moving
 * any row itself. Both sort entry points first update the caller's SortState, then sort a list of
 * positions with compareRows, which fetches the texts through RowTexts. The caller applies the
 * returned order; no value means the rows stay as they are.
 */
#include "results/row_compare.h"

#include "results/host_facts.h"
#include "scan/ipv4.h"

#include <algorithm>
#include <numeric>

namespace trellion::results {
namespace {

// A sort reads at most this many bytes of a cell, so that a pathological name costs little.
constexpr std::size_t MaxComparedBytes = 4999;

unsigned char foldCase(unsigned char c)
{
    // Folds ASCII letters only; the bytes of other UTF-8 characters pass unchanged.
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

int compareIgnoringCase(std::string_view a, std::string_view b)
{
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i) {
        const unsigned char ca = foldCase(static_cast<unsigned char>(a[i]));
        const unsigned char cb = foldCase(static_cast<unsigned char>(b[i]));
        // Compared as unsigned, so bytes from 128 up sort after ASCII.
        if (ca != cb) {
            return ca < cb ? -1 : 1;
        }
    }
    if (a.size() == b.size()) {
        return 0;
    }
    // With an equal beginning the shorter text comes first: "NAS" sorts before "nas2".
    return a.size() < b.size() ? -1 : 1;
}

int compareAddresses(std::string_view a, std::string_view b)
{
    const scan::Ipv4 first = scan::ipv4FromText(std::string(a));
    const scan::Ipv4 second = scan::ipv4FromText(std::string(b));
    if (first == second) {
        return 0;
    }
    return first < second ? -1 : 1;
}

} // namespace

int compareCellTexts(std::string_view a, std::string_view b, SortType kind)
{
    switch (kind) {
    case SortText:
        return compareIgnoringCase(a, b);
    case SortIPAddress:
        return compareAddresses(a, b);
    case SortStatus: {
        const int first = statusConcern(a);
        const int second = statusConcern(b);
        // A lower number means more concern, so "New" (2) sorts before "Known" (3).
        return first == second ? 0 : (first < second ? -1 : 1);
    }
    case SortNone:
        break;
    }
    return 0;
}

int compareRows(int position1, int position2, const RowTexts& rows, const SortState& state)
{
    std::string first = rows.cellText(position1, state.column);
    std::string second = rows.cellText(position2, state.column);
    // min keeps resize from lengthening a short text with null bytes.
    first.resize(std::min(first.size(), MaxComparedBytes));
    second.resize(std::min(second.size(), MaxComparedBytes));
    const int result = compareCellTexts(first, second, state.kind);
    // Negating leaves 0 as it is, so equal rows keep their order when descending too.
    return state.ascending ? result : -result;
}

std::vector<int> sortedRowOrder(int rowCount, const RowTexts& rows, const SortState& state)
{
    // A negative count is treated as an empty list.
    std::vector<int> order(static_cast<std::size_t>(std::max(rowCount, 0)));
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return compareRows(a, b, rows, state) < 0; });
    return order;
}

std::optional<std::vector<int>> sortRowsByColumn(SortState& state, int column, bool ascending,
                                                 SortType kind, int rowCount, const RowTexts& rows)
{
    // Recorded before the check, so the state changes even for a column that cannot be sorted.
    state = SortState{column, ascending, kind};
    if (kind == SortNone) {
        return std::nullopt;
    }
    return sortedRowOrder(rowCount, rows, state);
}

std::optional<std::vector<int>> sortRowsForColumnClick(SortState& state, int column, SortType kind,
                                                       int rowCount, const RowTexts& rows)
{
    state.column = column;
    state.kind = kind;
    if (kind == SortNone) {
        return std::nullopt;
    }
    // The direction is shared by all columns: a click on another column also flips it, and the
    // first click on a fresh state sorts descending.
    state.ascending = !state.ascending;
    return sortedRowOrder(rowCount, rows, state);
}

} // namespace trellion::results
