/*
 * Presents the scan results to Qt views without copying them: cell contents are read from the
 * shared results at the moment a view asks. Changes travel the other way, through the observer
 * callbacks, which turn each one into the matching Qt model signal. Only the row count is held
 * back here, so that views keep working with the old count until the begin/end pair around a
 * change has run. The results object has to outlive the model, because the destructor still calls
 * it to unregister.
 */
#include "ui/results/results_table_model.h"

#include "results/host_facts.h"
#include "results/result_columns.h"
#include "ui/results/mark_badge.h"

#include <QColor>
#include <algorithm>

namespace trellion::ui {
namespace {

QColor toQColor(const shade::Rgb& rgb)
{
    return QColor(rgb.red, rgb.green, rgb.blue);
}

} // namespace

ResultsTableModel::ResultsTableModel(results::ScanResults& results, QObject* parent)
    : QAbstractTableModel(parent), m_results(results), m_rows(results.rowCount())
{
    m_results.setObserver(this);
}

ResultsTableModel::~ResultsTableModel()
{
    m_results.setObserver(nullptr);
}

void ResultsTableModel::setRowIcon(const QIcon& icon, QSize size)
{
    for (const results::RowMark mark :
         {results::RowMark::None, results::RowMark::New, results::RowMark::MacChanged,
          results::RowMark::GatewayChanged}) {
        // The badges are drawn once here, so data() only has to pick a ready icon by the row's
        // mark.
        m_rowIcons[static_cast<std::size_t>(mark)] = markedRowIcon(icon, mark, size);
    }
    // With no rows the last index would be row -1, which is no valid range to announce. Only
    // column 0 carries an icon, so only that column is refreshed.
    if (rowCount() > 0) {
        Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, 0), {Qt::DecorationRole});
    }
}

const QIcon& ResultsTableModel::rowIcon(results::RowMark mark) const
{
    return m_rowIcons[static_cast<std::size_t>(mark)];
}

int ResultsTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_rows;
}

int ResultsTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : results::ResultColumnCount;
}

QVariant ResultsTableModel::data(const QModelIndex& index, int role) const
{
    const auto kind = results::columnKindAt(index.column());
    // The two counts can differ between a change and its announcement, and the smaller one wins.
    // With 5 rows announced and the results already cleared, min(5, 0) is 0 and no missing row is
    // read; with a sixth row just added, row 5 stays empty until it is announced.
    if (!index.isValid() || index.row() >= std::min(m_rows, m_results.rowCount()) || !kind) {
        return {};
    }
    const results::HostRow& row = m_results.row(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return QString::fromStdString(results::columnText(row, *kind));
    case Qt::ForegroundRole:
        return row.colors ? QVariant(toQColor(row.colors->text)) : QVariant();
    case Qt::BackgroundRole:
        return row.colors ? QVariant(toQColor(row.colors->back)) : QVariant();
    case Qt::DecorationRole:
        if (index.column() != 0) {
            return {};
        }
        return rowIcon(row.facts.mark);
    case Qt::ToolTipRole: {
        const std::string tip = results::factsToolTip(row.facts);
        return tip.empty() ? QVariant() : QVariant(QString::fromStdString(tip));
    }
    default:
        return {};
    }
}

QVariant ResultsTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    const auto kind = results::columnKindAt(section);
    if (orientation != Qt::Horizontal || !kind) {
        return {};
    }
    if (role == Qt::DisplayRole) {
        return QString::fromUtf8(
            results::resultColumns()[static_cast<std::size_t>(section)].caption);
    }
    if (role == Qt::TextAlignmentRole) {
        return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
    }
    return {};
}

// The results tell of a change once it is made. The views keep row numbers only, so the count
// the model answers is what makes an announcement afterwards sound.
void ResultsTableModel::resultsCleared()
{
    beginResetModel();
    m_rows = 0;
    endResetModel();
}

void ResultsTableModel::rowAppended(int position)
{
    beginInsertRows({}, position, position);
    // The whole count is taken over while one row is announced, so appends have to be reported one
    // by one.
    m_rows = m_results.rowCount();
    endInsertRows();
}

void ResultsTableModel::rowChanged(int position)
{
    Q_EMIT dataChanged(index(position, 0), index(position, columnCount() - 1));
}

void ResultsTableModel::rowsReordered(const std::vector<int>& order)
{
    Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // order[i] is the old position of the row now at i: the current row and the selection
    // move with their hosts.
    std::vector<int> newPosition(order.size());
    // Inverts the order: {2, 0, 1} gives newPosition {1, 2, 0}, so a selection on old row 2 moves
    // to row 0.
    for (std::size_t now = 0; now < order.size(); ++now) {
        newPosition[static_cast<std::size_t>(order[now])] = static_cast<int>(now);
    }
    // Fetched after layoutAboutToBeChanged, because views may create persistent indexes in answer
    // to that signal.
    const QModelIndexList before = persistentIndexList();
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex& old : before) {
        const auto at = static_cast<std::size_t>(old.row());
        // An old row outside the order gets an invalid index, which drops it from the selection.
        after << (at < newPosition.size() ? index(newPosition[at], old.column()) : QModelIndex());
    }
    changePersistentIndexList(before, after);
    Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

} // namespace trellion::ui
