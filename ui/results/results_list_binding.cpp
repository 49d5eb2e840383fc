/*
 * Keeps the list's items in step with the results, and the results' order in step with the list's.
 * As the results' observer it turns each change into the matching list operation; as the list's
 * row source it passes text and reorder requests on to the results. Positions cross over
 * unchanged, so both sides must hold the same rows in the same order.
 */
#include "ui/results/results_list_binding.h"

#include "results/row_colors.h"

namespace trellion {

ResultsListBinding::ResultsListBinding(ScanResults& results, ResultsListView& list)
    : m_results(results), m_list(list)
{
    m_results.setObserver(this);
    m_list.setRowSource(this);
}

ResultsListBinding::~ResultsListBinding()
{
    // Both sides hold a pointer to this object, so both must still exist here and let go of it.
    m_results.setObserver(nullptr);
    m_list.setRowSource(nullptr);
}

void ResultsListBinding::resultsCleared()
{
    m_list.DeleteAllItems();
}

void ResultsListBinding::rowAppended(int position)
{
    // The address goes into column 0 here; showRow fills the columns from 1 on.
    m_list.InsertItem(position, QString::fromStdString(m_results.row(position).addressText), 0);
    showRow(position);
}

void ResultsListBinding::rowChanged(int position)
{
    showRow(position);
}

void ResultsListBinding::rowsReordered(const std::vector<int>& order)
{
    m_list.ReorderItems(order);
}

void ResultsListBinding::showRow(int position)
{
    const HostRow& row = m_results.row(position);
    for (int column = 1; column < 4; ++column) {
        m_list.SetItemText(position, column, QString::fromStdString(row.cell(column)));
    }
    // What is known beyond the columns, over the whole row.
    if (QTreeWidgetItem* item = m_list.topLevelItem(position)) {
        const QString tip = QString::fromStdString(factsToolTip(row.facts));
        for (int column = 0; column < m_list.columnCount(); ++column) {
            item->setToolTip(column, tip);
        }
    }
    const RowColors colors = row.colors();
    m_list.SetRowColors(position, colourCode(colors.text), colourCode(colors.back));
}

std::string ResultsListBinding::cellText(int position, int column) const
{
    return m_results.cellText(position, column);
}

void ResultsListBinding::reorder(const std::vector<int>& order)
{
    m_results.reorder(order);
}

} // namespace trellion
