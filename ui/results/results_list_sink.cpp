/*
 * Carries out the table operations on the list itself, turning UTF-8 strings into QString on the
 * way. Nothing is cached: counts and addresses are read from the list at each call.
 */
#include "ui/results/results_list_sink.h"

#include "ui/results/results_list_view.h"

namespace trellion {

int ListResultsTable::rowCount() const
{
    return m_list.GetItemCount();
}

int ListResultsTable::insertRow(int position, const std::string& address)
{
    return m_list.InsertItem(position, QString::fromStdString(address), 0);
}

// Compares the address with column 0 from the top down, so the first of several equal rows wins;
// -1 means no match.
int ListResultsTable::findRow(const std::string& address) const
{
    const QString wanted = QString::fromStdString(address);
    for (int row = 0; row < m_list.GetItemCount(); ++row) {
        if (m_list.GetItemText(row, 0) == wanted) {
            return row;
        }
    }
    return -1;
}

void ListResultsTable::setCellText(int row, int column, const std::string& text)
{
    m_list.SetItemText(row, column, QString::fromStdString(text));
}

void ListResultsTable::setRowColors(int row, std::int64_t textColour, std::int64_t backColour)
{
    m_list.SetRowColors(row, textColour, backColour);
}

void ListResultsTable::deleteAllRows()
{
    m_list.DeleteAllItems();
}

} // namespace trellion
