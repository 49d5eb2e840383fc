#pragma once

#include "results/result_columns.h"
#include "results/row_colors.h"
#include "results/row_compare.h"
#include "scan/ipv4.h"

#include <QIcon>
#include <QTreeView>
#include <functional>
#include <optional>
#include <vector>

class QMenu;

namespace trellion::results {
class ScanResults;
}

namespace trellion::ui {

class ListHeader;
class RowImageDelegate;
class ResultsTableModel;

// The results list: a view of a ScanResults (through ResultsTableModel) whose rows are
// drawn in their own colours, sorted by a header click through the results' sort (never by
// Qt's own), with a header of fixed height, optional columns chosen from the header's context
// menu, and a tooltip for its rows. Every operation belongs to the UI thread; other threads
// come in through ChannelResultsSink.
class ResultsListView final : public QTreeView
{
    Q_OBJECT
public:
    explicit ResultsListView(QWidget* parent = nullptr);
    ~ResultsListView() override;

    // From here on the list shows these results, with every column of results/result_columns.h
    // at its width; the optional columns are hidden. Once, before the list is set up further.
    void showResults(results::ScanResults& results);
    ResultsTableModel* resultsModel() const { return m_model; }
    int columnCount() const;

    // The image at the start of every row, at this size (which also sets the row height); a
    // selected row shows it unblended.
    void setRowImage(const QIcon& image, QSize size);
    bool hasRowImage() const { return !m_rowImage.isNull(); }
    QString itemText(int row, int column) const;
    int itemCount() const;
    int firstSelectedItem() const;
    // The whole row, in the viewport's coordinates; empty outside the rows.
    QRect rowRect(int row) const;

    // The enhanced operations.
    void SetHeaderHeight(int height);
    void EnableRowColors();
    void SetColumnSortType(int column, results::SortType kind);
    results::SortType columnSortType(int column) const;
    bool SortByColumn(int column, bool ascending);
    void ShowSortIndicator(int column, bool ascending);
    // What a row's tooltip says when nothing is known of its device.
    void SetToolTipText(const QString& text);

    ListHeader* listHeader() const { return m_header; }
    bool rowColorsEnabled() const { return m_rowColorsEnabled; }
    int backColorColumn() const;
    int textColorColumn() const;
    // The colours a row is drawn in; nothing means the default colours.
    std::optional<results::RowColors> drawColorsOf(int row) const;
    results::SortState sortState() const;

    // The optional columns: shown or hidden from the header's context menu, whose checkable
    // items say which are shown.
    void setColumnShown(results::ColumnKind kind, bool shown);
    bool isColumnShown(results::ColumnKind kind) const;
    // Shows the optional column and scrolls the list sideways until the whole column is in
    // view (its left edge, when it is wider than the list), as a tick in the header's menu does.
    void revealColumn(results::ColumnKind kind);
    std::vector<results::ColumnKind> shownColumns() const;
    void setShownColumns(const std::vector<results::ColumnKind>& shown);
    QMenu* columnsMenu() const { return m_columnsMenu; }
    // How the list's menus are run (modal, at a global position); by default QMenu::exec.
    void setMenuRunner(std::function<void(QMenu&, const QPoint&)> run)
    {
        m_runMenu = std::move(run);
    }

    // "Name this device…" for the selected row's device, for the row's popup menu.
    QAction* nameDeviceAction() const { return m_nameDeviceAction; }

    // Whether the style draws the sort arrows (true here) or the list shows its bitmaps;
    // asked anew at every ShowSortIndicator.
    void setVisualStylesTest(std::function<bool()> test) { m_visualStylesTest = std::move(test); }

Q_SIGNALS:
    // A header click, after the list has handled it.
    void columnClicked(int column);
    // The user chose an optional column in the header's menu.
    void shownColumnsChanged();
    // The user asked to name the device of the row with this address.
    void nameDeviceRequested(trellion::scan::Ipv4 address);

protected:
    bool viewportEvent(QEvent* event) override;
    void drawRow(QPainter* painter, const QStyleOptionViewItem& options,
                 const QModelIndex& index) const override;

private:
    void onColumnClick(int column);
    void onHeaderMenu(const QPoint& at);

    ListHeader* m_header;
    RowImageDelegate* m_delegate = nullptr;
    ResultsTableModel* m_model = nullptr;
    QMenu* m_columnsMenu;
    QAction* m_nameDeviceAction;
    bool m_rowColorsEnabled = false;
    QString m_toolTipText;
    QIcon m_rowImage;
    std::function<bool()> m_visualStylesTest;
    std::function<void(QMenu&, const QPoint&)> m_runMenu;
};

} // namespace trellion::ui
