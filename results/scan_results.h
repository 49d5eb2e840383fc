#pragma once

#include "results/host_facts.h"
#include "results/report_row.h"
#include "results/row_colors.h"
#include "results/row_compare.h"
#include "scan/ipv4.h"

#include <array>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace trellion::results {

inline constexpr char LookingUpText[] = "Found! Getting Host Name Now....";

// Where a found host stands: its name is still being looked up, or its row is complete.
enum class LookupState
{
    LookingUp,
    Done,
};

// One host that answered, as the results list shows it.
struct HostRow
{
    scan::Ipv4 address = 0;
    std::string addressText;
    std::string name;
    std::string mac;
    std::string description;
    LookupState lookup = LookupState::LookingUp;
    // Beyond the columns: shown in the tooltip, the optional columns and the mark.
    HostFacts facts;
    // What the row is drawn in: red on white while the name is looked up, black on white
    // afterwards; nothing means the list's default colours.
    std::optional<RowColors> colors;
    // The text of one of the four columns (0 address, 1 name, 2 MAC, 3 description).
    const std::string& cell(int column) const;
};

// The results of the sweeps of one window: the store of record that the list shows, the sort
// orders, the copy command takes its address from and the reports are written from. Rows are
// found by their address, so a sort while probes still report cannot make a probe's news land
// on another host's row. Belongs to the UI thread; workers reach it through ChannelResultsSink.
class ScanResults final : public RowTexts
{
public:
    // Told of every change, after it is made.
    class Observer
    {
    public:
        virtual ~Observer() = default;
        virtual void resultsCleared() = 0;
        virtual void rowAppended(int position) = 0;
        virtual void rowChanged(int position) = 0;
        // order[i] is the old position of the row now at i.
        virtual void rowsReordered(const std::vector<int>& order) = 0;
    };

    void setObserver(Observer* observer) { m_observer = observer; }

    int rowCount() const { return static_cast<int>(m_rows.size()); }
    const HostRow& row(int position) const { return m_rows.at(static_cast<std::size_t>(position)); }
    // The position of the host's row; -1 when it has none.
    int positionOf(scan::Ipv4 address) const;

    void clear();
    // A host answered: its row is appended, red while its name is looked up. An address that
    // has a row already keeps it.
    void addFoundHost(scan::Ipv4 address, const std::string& mac);
    // The host's lookup ended: its row gets the name and description and turns black. Nothing
    // for an address without a row.
    void finishHost(scan::Ipv4 address, const std::string& name, const std::string& description);
    // What the sweep and the device store know of the host; nothing for an address without a
    // row.
    void setFacts(scan::Ipv4 address, HostFacts facts);
    // Puts the rows in the given order (order[i] is the old position of the row now at i).
    void reorder(const std::vector<int>& order);
    // The colours the row at the position is drawn in (nothing: the defaults).
    void SetRowColors(int position, std::optional<RowColors> colors);

    // The sort: each column's kind, and the column and direction last sorted or clicked.
    static constexpr int MaxSortColumns = 50;
    void setColumnSortType(int column, SortType kind);
    SortType columnSortType(int column) const;
    const SortState& sortState() const { return m_sort; }
    // The column and direction become the sort state and the rows are ordered by them; false,
    // and the rows stay, for a column of kind SortNone.
    bool sortByColumn(int column, bool ascending);
    // A click on the column's header: on a sortable column the direction flips and the rows
    // are ordered by it (true); otherwise only the column and its kind are recorded.
    bool sortForColumnClick(int column);

    // The four visible columns of every row, top to bottom, as the reports take them.
    std::vector<ReportRow> reportRows() const;

    // Any column of the list (results/result_columns.h); "" outside the rows and columns.
    std::string cellText(int position, int column) const override;

private:
    void reindex();
    void rowChanged(int position);

    std::vector<HostRow> m_rows;
    std::unordered_map<scan::Ipv4, int> m_positions;
    Observer* m_observer = nullptr;
    std::array<SortType, MaxSortColumns> m_sortTypes{};
    SortState m_sort;
};

} // namespace trellion::results
