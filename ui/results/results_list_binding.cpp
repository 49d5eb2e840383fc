#include "ui/results/results_list_binding.h"

#include "shade/color_ref.h"

namespace trellion {
namespace {

std::int64_t colorValue(const Rgb& rgb)
{
    return makeColorRef(static_cast<std::uint8_t>(rgb.red), static_cast<std::uint8_t>(rgb.green),
                        static_cast<std::uint8_t>(rgb.blue));
}

} // namespace

ResultsListBinding::ResultsListBinding(ScanResults& results, ResultsListView& list)
    : m_results(results), m_list(list)
{
    m_results.setObserver(this);
    m_list.setRowSource(this);
}

ResultsListBinding::~ResultsListBinding()
{
    m_results.setObserver(nullptr);
    m_list.setRowSource(nullptr);
}

void ResultsListBinding::resultsCleared()
{
    m_list.DeleteAllItems();
}

void ResultsListBinding::rowAppended(int position)
{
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
    const RowColors colors = row.colors();
    m_list.SetRowColors(position, colorValue(colors.text), colorValue(colors.back));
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
