/*
 * Keeps the rows in display order together with an index from address to position, and tells the
 * observer after each change. Reports find their row through the index, so it must be brought up
 * to date whenever rows are added, cleared or moved. A sort reads the cells through cellText, gets
 * back an order of positions, and only then has reorder move the rows. New rows go to the end and
 * changed rows stay in place; an earlier sort is not applied again by itself.
 */
#include "results/scan_results.h"

#include "results/result_columns.h"

namespace trellion::results {
namespace {

constexpr shade::Rgb Red{255, 0, 0};
constexpr shade::Rgb Black{0, 0, 0};
constexpr shade::Rgb White{255, 255, 255};

} // namespace

const std::string& HostRow::cell(int column) const
{
    switch (column) {
    case 0:
        return addressText;
    case 1:
        return name;
    case 2:
        return mac;
    // Any column other than 0 to 2 gives the description.
    default:
        return description;
    }
}

int ScanResults::positionOf(scan::Ipv4 address) const
{
    const auto found = m_positions.find(address);
    return found == m_positions.end() ? -1 : found->second;
}

void ScanResults::clear()
{
    m_rows.clear();
    m_positions.clear();
    if (m_observer) {
        m_observer->resultsCleared();
    }
}

void ScanResults::addFoundHost(scan::Ipv4 address, const std::string& mac)
{
    // A second report of the same address must not add a row, as the index holds one position per
    // address.
    if (positionOf(address) >= 0) {
        return;
    }
    HostRow row;
    row.address = address;
    row.addressText = scan::ipv4ToText(address);
    row.mac = mac;
    row.description = LookingUpText;
    row.lookup = LookupState::LookingUp;
    row.colors = RowColors{Red, White};
    m_rows.push_back(std::move(row));
    const int position = rowCount() - 1;
    // Indexed before the observer is told, so that it can already look the address up.
    m_positions[address] = position;
    if (m_observer) {
        m_observer->rowAppended(position);
    }
}

void ScanResults::finishHost(scan::Ipv4 address, const std::string& name,
                             const std::string& description)
{
    const int position = positionOf(address);
    if (position < 0) {
        return;
    }
    HostRow& row = m_rows[static_cast<std::size_t>(position)];
    // Replaces the name and the looking-up text; the address and MAC stay as first reported.
    row.name = name;
    row.description = description;
    row.lookup = LookupState::Done;
    row.colors = RowColors{Black, White};
    rowChanged(position);
}

void ScanResults::setFacts(scan::Ipv4 address, HostFacts facts)
{
    const int position = positionOf(address);
    if (position < 0) {
        return;
    }
    m_rows[static_cast<std::size_t>(position)].facts = std::move(facts);
    rowChanged(position);
}

void ScanResults::SetRowColors(int position, std::optional<RowColors> colors)
{
    if (position < 0 || position >= rowCount()) {
        return;
    }
    m_rows[static_cast<std::size_t>(position)].colors = colors;
    rowChanged(position);
}

void ScanResults::rowChanged(int position)
{
    if (m_observer) {
        m_observer->rowChanged(position);
    }
}

void ScanResults::setColumnSortType(int column, SortType kind)
{
    // A column outside the array is ignored here and reads back as SortNone, as does one whose
    // kind was never set.
    if (column >= 0 && column < MaxSortColumns) {
        m_sortTypes[static_cast<std::size_t>(column)] = kind;
    }
}

SortType ScanResults::columnSortType(int column) const
{
    if (column < 0 || column >= MaxSortColumns) {
        return SortNone;
    }
    return m_sortTypes[static_cast<std::size_t>(column)];
}

bool ScanResults::sortByColumn(int column, bool ascending)
{
    // The order is complete before any row moves, because the comparisons read this object's rows
    // while sorting.
    const auto order =
        sortRowsByColumn(m_sort, column, ascending, columnSortType(column), rowCount(), *this);
    if (!order) {
        return false;
    }
    reorder(*order);
    return true;
}

bool ScanResults::sortForColumnClick(int column)
{
    const auto order =
        sortRowsForColumnClick(m_sort, column, columnSortType(column), rowCount(), *this);
    if (!order) {
        return false;
    }
    reorder(*order);
    return true;
}

void ScanResults::reorder(const std::vector<int>& order)
{
    std::vector<HostRow> rows;
    rows.reserve(order.size());
    for (const int position : order) {
        // Rows are copied, and at() throws for a bad position, so m_rows is still whole if that
        // happens. With the order 2, 0, 1 the third row moves to the top.
        rows.push_back(m_rows.at(static_cast<std::size_t>(position)));
    }
    m_rows = std::move(rows);
    // Every position may have changed, so the index is rebuilt before the observer hears of the
    // move.
    reindex();
    if (m_observer) {
        m_observer->rowsReordered(order);
    }
}

void ScanResults::reindex()
{
    m_positions.clear();
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        m_positions[m_rows[i].address] = static_cast<int>(i);
    }
}

std::vector<ReportRow> ScanResults::reportRows() const
{
    std::vector<ReportRow> rows;
    rows.reserve(m_rows.size());
    for (const HostRow& row : m_rows) {
        rows.push_back({row.addressText, row.name, row.mac, row.description});
    }
    return rows;
}

std::string ScanResults::cellText(int position, int column) const
{
    const auto kind = results::columnKindAt(column);
    // Tested before row(), which would throw for a position outside the list.
    if (position < 0 || position >= rowCount() || !kind) {
        return {};
    }
    return results::columnText(row(position), *kind);
}

} // namespace trellion::results
