#pragma once

#include "results/scan_results.h"

#include <QAbstractTableModel>
#include <QIcon>
#include <array>

namespace trellion::ui {

// ScanResults as a table for the results list: one row per host in the results' order, the
// columns of results/result_columns.h. Every change of the results reaches the views at once.
// The colour cells and the row's colours come from the row's colours; the first column shows
// the row image, with its mark's badge on a row worth a glance (ui/results/mark_badge.h); the
// tooltip tells what is known of the device. Lives on the UI thread, as the results do.
class ResultsTableModel final : public QAbstractTableModel, private results::ScanResults::Observer
{
    Q_OBJECT
public:
    explicit ResultsTableModel(results::ScanResults& results, QObject* parent = nullptr);
    ~ResultsTableModel() override;

    results::ScanResults& results() const { return m_results; }
    // The image of every row's first cell, at the size the list shows it; a marked row shows
    // it with its mark's badge.
    void setRowIcon(const QIcon& icon, QSize size);
    // The first cell's image of a row with that mark.
    const QIcon& rowIcon(results::RowMark mark) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

private:
    void resultsCleared() override;
    void rowAppended(int position) override;
    void rowChanged(int position) override;
    void rowsReordered(const std::vector<int>& order) override;

    results::ScanResults& m_results;
    // The rows the views have been told of: the results tell of a change once it is made, and
    // a view must see the old count until the model announces the new one.
    int m_rows = 0;
    // By results::RowMark: the row image, then with each mark's badge.
    std::array<QIcon, 4> m_rowIcons;
};

} // namespace trellion::ui
