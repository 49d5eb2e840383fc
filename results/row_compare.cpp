#include "results/row_compare.h"

#include "scan/ipv4.h"

#include <algorithm>
#include <atomic>
#include <numeric>

namespace trellion {
namespace {

std::atomic<int> g_sortColumn{0};
std::atomic<bool> g_sortAscending{true};
std::atomic<int> g_sortKind{SortNone};
std::atomic<bool> g_sortRunning{false};

// A sort reads at most this many bytes of a cell, as its text buffers always held.
constexpr std::size_t MaxComparedBytes = 4999;

unsigned char foldCase(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

int compareIgnoringCase(std::string_view a, std::string_view b)
{
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i) {
        const unsigned char ca = foldCase(static_cast<unsigned char>(a[i]));
        const unsigned char cb = foldCase(static_cast<unsigned char>(b[i]));
        if (ca != cb) {
            return ca < cb ? -1 : 1;
        }
    }
    if (a.size() == b.size()) {
        return 0;
    }
    return a.size() < b.size() ? -1 : 1;
}

int compareAddresses(std::string_view a, std::string_view b)
{
    const Ipv4 first = ipv4FromText(std::string(a));
    const Ipv4 second = ipv4FromText(std::string(b));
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
    case SortNone:
        break;
    }
    return 0;
}

int SortColumn()
{
    return g_sortColumn.load();
}

bool SortAscending()
{
    return g_sortAscending.load();
}

SortType SortKind()
{
    return static_cast<SortType>(g_sortKind.load());
}

int CompareRows(std::int64_t itemData1, std::int64_t itemData2, const RowTexts& list)
{
    const int column = SortColumn();
    std::string first = list.cellText(itemData1, column);
    std::string second = list.cellText(itemData2, column);
    first.resize(std::min(first.size(), MaxComparedBytes));
    second.resize(std::min(second.size(), MaxComparedBytes));
    const int result = compareCellTexts(first, second, SortKind());
    return SortAscending() ? result : -result;
}

std::vector<int> sortedRowOrder(int rowCount, const RowTexts& list)
{
    std::vector<int> order(static_cast<std::size_t>(std::max(rowCount, 0)));
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&list](int a, int b) { return CompareRows(a, b, list) < 0; });
    return order;
}

SortRun::SortRun() : m_claimed(!g_sortRunning.exchange(true)) {}

SortRun::~SortRun()
{
    if (m_claimed) {
        g_sortRunning.store(false);
    }
}

std::optional<std::vector<int>> sortRowsByColumn(int column, bool ascending, SortType kind,
                                                 int rowCount, const RowTexts& list)
{
    const SortRun run;
    if (!run.claimed()) {
        return std::nullopt;
    }
    g_sortColumn.store(column);
    g_sortAscending.store(ascending);
    g_sortKind.store(kind);
    if (kind == SortNone) {
        return std::nullopt;
    }
    return sortedRowOrder(rowCount, list);
}

std::optional<std::vector<int>> sortRowsForColumnClick(int column, SortType kind, int rowCount,
                                                       const RowTexts& list)
{
    const SortRun run;
    if (!run.claimed()) {
        return std::nullopt;
    }
    g_sortColumn.store(column);
    g_sortKind.store(kind);
    if (kind == SortNone) {
        return std::nullopt;
    }
    g_sortAscending.store(!g_sortAscending.load());
    return sortedRowOrder(rowCount, list);
}

} // namespace trellion
