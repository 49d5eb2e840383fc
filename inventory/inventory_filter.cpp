/*
 * Orders and filters the rows of an InventoryModel by the values it gives under SortRole and
 * FilterRole.
 */
#include "inventory/inventory_filter.h"

#include "inventory/inventory_model.h"

namespace trellion::inventory {

InventoryFilter::InventoryFilter(QObject* parent) : QSortFilterProxyModel(parent)
{
    setSortRole(InventoryModel::SortRole);
    setSortCaseSensitivity(Qt::CaseInsensitive);
    setDynamicSortFilter(true);
}

void InventoryFilter::setNeedle(const QString& text)
{
    const QString needle = text.trimmed().toLower();
    // Compared after trimming and lower-casing, so a typed space at the end or a change of case
    // does not filter again.
    if (needle == m_needle) {
        return;
    }
    m_needle = needle;
    invalidateRowsFilter();
}

bool InventoryFilter::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    if (m_needle.isEmpty()) {
        return true;
    }
    // Column 0 can stand for the row, as FilterRole gives the same text in every column. That text
    // is lower-cased like the needle, so a plain contains ignores case.
    const QModelIndex index = sourceModel()->index(sourceRow, 0, sourceParent);
    return sourceModel()->data(index, InventoryModel::FilterRole).toString().contains(m_needle);
}

} // namespace trellion::inventory
