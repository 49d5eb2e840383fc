/*
 * Copies the displayed text of the list's top-level items into report rows, one cell per ReportRow
 * column, as UTF-8 strings that no longer depend on the widget.
 */
#include "ui/results/results_rows.h"

#include <QTreeWidget>

namespace trellion {

std::vector<ReportRow> readReportRows(const QTreeWidget& list)
{
    std::vector<ReportRow> rows;
    // The count is asked again before every row.
    for (int i = 0; i < list.topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = list.topLevelItem(i);
        ReportRow row;
        for (int column = 0; column < static_cast<int>(row.size()); ++column) {
            row[static_cast<std::size_t>(column)] = item->text(column).toStdString();
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

} // namespace trellion
