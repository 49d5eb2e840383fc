#pragma once

#include "results/row_colors.h"
#include "results/row_compare.h"
#include "scan/ipv4.h"

#include <QIcon>
#include <QList>
#include <QTreeWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>

namespace trellion {

class ListHeader;
class RowColorDelegate;

// The rows behind a list that shows a model: a sort reads their texts and reorders them, and
// the model's binding then reorders the list's items the same way.
class ListRowSource : public RowTexts
{
public:
    virtual void reorder(const std::vector<int>& order) = 0;
};

// The results list: a report view whose rows carry their own text and background colours in
// two hidden columns, sorted by a header click through compareRows (never by Qt's own sort),
// with a header of fixed height and one tooltip text for its rows. Every operation belongs
// to the UI thread; other threads come in through ChannelResultsSink.
class ResultsListView final : public QTreeWidget
{
    Q_OBJECT
public:
    static constexpr int MaxSortColumns = 50;
    // What the list's style switches on.
    struct Style
    {
        bool infoTips = false;       // rows show the list's tooltip text
        bool fullRowSelect = false;  // a click selects the whole row
        bool headerDragDrop = false; // columns can be moved by dragging their header
        friend bool operator==(const Style&, const Style&) = default;
    };

    explicit ResultsListView(QWidget* parent = nullptr);
    ~ResultsListView() override;

    // The plain list operations.
    void SetExtendedStyle(const Style& style);
    const Style& GetExtendedStyle() const { return m_style; }
    int InsertColumn(int column, const QString& caption, int width);
    // False, and nothing changes, for the hidden colour columns.
    bool SetColumnWidth(int column, int width);
    int GetColumnWidth(int column) const;
    void SetSmallImageList(const QList<QIcon>& images, QSize imageSize);
    bool HasSmallImageList() const { return !m_smallImages.isEmpty(); }
    // A position past the end appends; returns the position the row got, -1 when none.
    int InsertItem(int position, const QString& text, int image);
    void SetItemText(int row, int column, const QString& text);
    QString GetItemText(int row, int column) const;
    int GetItemCount() const { return topLevelItemCount(); }
    void DeleteAllItems();
    std::int64_t GetItemData(int row) const;
    void SetItemData(int row, std::int64_t itemData);
    int GetFirstSelectedItem() const;

    // The enhanced operations.
    void SetHeaderHeight(int height);
    void EnableRowColors();
    void SetRowColors(int row, std::int64_t textColour, std::int64_t backColour);
    void SetColumnSortType(int column, SortType kind);
    SortType GetColumnSortType(int column) const;
    bool SortByColumn(int column, bool ascending);
    void ShowSortIndicator(int column, bool ascending);
    void RenumberItems();
    void SetToolTipText(const QString& text);

    ListHeader* listHeader() const { return m_header; }
    bool rowColorsEnabled() const { return m_rowColorsEnabled; }
    int backColorColumn() const { return m_backColorColumn; }
    int textColorColumn() const { return m_textColorColumn; }
    // The colours a row is drawn in; nothing means the default colours.
    std::optional<RowColors> drawColorsOf(int row) const;

    // Rows are sorted from this source from now on (nothing: from the list's own texts).
    void setRowSource(ListRowSource* source) { m_rowSource = source; }
    // Puts the items in the given order (order[i] is the old position of the item now at i),
    // keeping the current item and the selection with their rows.
    void ReorderItems(const std::vector<int>& order);
    const SortState& sortState() const { return m_sortState; }

    // Whether the style draws the sort arrows (true here) or the list shows its bitmaps;
    // asked anew at every ShowSortIndicator.
    void setVisualStylesTest(std::function<bool()> test) { m_visualStylesTest = std::move(test); }

Q_SIGNALS:
    // A header click, after the list has handled it.
    void columnClicked(int column);
    // "Name this device…" was chosen on the row of address.
    void nameDeviceRequested(trellion::Ipv4 address);

protected:
    bool viewportEvent(QEvent* event) override;
    void drawRow(QPainter* painter, const QStyleOptionViewItem& options,
                 const QModelIndex& index) const override;

private:
    void OnColumnClick(int column);
    void applySortOrder(const std::vector<int>& order);
    bool isColorColumn(int column) const;

    ListHeader* m_header;
    RowColorDelegate* m_delegate = nullptr;
    bool m_rowColorsEnabled = false;
    int m_backColorColumn = -1;
    int m_textColorColumn = -1;
    std::array<SortType, MaxSortColumns> m_sortTypes{};
    SortState m_sortState;
    ListRowSource* m_rowSource = nullptr;
    QString m_toolTipText;
    QList<QIcon> m_smallImages;
    Style m_style;
    std::function<bool()> m_visualStylesTest;
};

} // namespace trellion
