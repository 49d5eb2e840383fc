#include "ui/results/results_list_view.h"

#include "ui/results/list_header.h"
#include "ui/results/sort_arrow_bitmap.h"

#include <QApplication>
#include <QHelpEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QToolTip>

namespace trellion {
namespace {

constexpr int ItemDataRole = Qt::UserRole;
// Tooltip requests have always carried an 80-character buffer.
constexpr int MaxToolTipCharacters = 79;

QColor toQColor(const Rgb& rgb)
{
    return QColor(rgb.red, rgb.green, rgb.blue);
}

// The rows as CompareRows reads them: item data taken as the row's position. A sort hands
// it the rows' current positions rather than their stored item data, since rows a probe
// added after the last renumbering all still carry 0 and would be compared by row 0's text.
class ListRowTexts final : public RowTexts
{
public:
    explicit ListRowTexts(const CEnhancedListCtrl& list) : m_list(list) {}
    std::string cellText(std::int64_t itemData, int column) const override
    {
        if (itemData < 0 || itemData >= m_list.GetItemCount()) {
            return {};
        }
        return m_list.GetItemText(static_cast<int>(itemData), column).toStdString();
    }

private:
    const CEnhancedListCtrl& m_list;
};

} // namespace

// Draws each row in its own colours, and a selected row's image as it is.
class RowColorDelegate final : public QStyledItemDelegate
{
public:
    explicit RowColorDelegate(CEnhancedListCtrl& list) : QStyledItemDelegate(&list), m_list(list) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override
    {
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        if (const auto colors = m_list.drawColorsOf(index.row())) {
            opt.palette.setColor(QPalette::Text, toQColor(colors->text));
            opt.backgroundBrush = toQColor(colors->back);
        }
        const QWidget* widget = opt.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
    }

    // The style blends a selected row's image with the selection colour; the list draws it
    // once more on top, as it is.
    void paintImageUnblended(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const
    {
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        if (!(opt.features & QStyleOptionViewItem::HasDecoration)) {
            return;
        }
        const QWidget* widget = opt.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        const QRect iconRect =
            style->subElementRect(QStyle::SE_ItemViewItemDecoration, &opt, widget);
        opt.icon.paint(painter, iconRect, opt.decorationAlignment, QIcon::Normal, QIcon::Off);
    }

private:
    CEnhancedListCtrl& m_list;
};

CEnhancedListCtrl::CEnhancedListCtrl(QWidget* parent)
    : QTreeWidget(parent), m_headerCtrl(new CHeaderCtrlEx(this)),
      m_visualStylesTest([] { return true; }) // the style draws its own sort arrows here
{
    setHeader(m_headerCtrl);
    setColumnCount(0);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    // Rows are only ever ordered through CompareRows.
    setSortingEnabled(false);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setContextMenuPolicy(Qt::CustomContextMenu);
    m_headerCtrl->setStretchLastSection(false);
    m_headerCtrl->setSectionsClickable(true);
    m_headerCtrl->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_delegate = new RowColorDelegate(*this);
    setItemDelegate(m_delegate);
    connect(m_headerCtrl, &QHeaderView::sectionClicked, this, &CEnhancedListCtrl::OnColumnClick);
}

CEnhancedListCtrl::~CEnhancedListCtrl() = default;

void CEnhancedListCtrl::SetExtendedStyle(std::uint32_t styles)
{
    m_extendedStyle = styles;
    m_headerCtrl->setSectionsMovable((styles & LvsExHeaderDragDrop) != 0);
    m_headerCtrl->setFirstSectionMovable((styles & LvsExHeaderDragDrop) != 0);
    setAllColumnsShowFocus((styles & LvsExFullRowSelect) != 0);
}

int CEnhancedListCtrl::InsertColumn(int column, const QString& caption, int width)
{
    const int at = std::clamp(column, 0, columnCount());
    if (!model()->insertColumn(at)) {
        return -1;
    }
    headerItem()->setText(at, caption);
    headerItem()->setTextAlignment(at, Qt::AlignLeft | Qt::AlignVCenter);
    m_headerCtrl->resizeSection(at, width);
    return at;
}

bool CEnhancedListCtrl::isColorColumn(int column) const
{
    return m_rowColorsEnabled && (column == m_backColorColumn || column == m_textColorColumn);
}

bool CEnhancedListCtrl::SetColumnWidth(int column, int width)
{
    if (isColorColumn(column) || column < 0 || column >= columnCount()) {
        return false;
    }
    m_headerCtrl->resizeSection(column, width);
    return true;
}

int CEnhancedListCtrl::GetColumnWidth(int column) const
{
    return m_headerCtrl->sectionSize(column);
}

void CEnhancedListCtrl::SetSmallImageList(const QList<QIcon>& images, QSize imageSize)
{
    m_smallImages = images;
    setIconSize(imageSize);
}

int CEnhancedListCtrl::InsertItem(int position, const QString& text, int image)
{
    if (position < 0) {
        return -1;
    }
    const int at = std::min(position, topLevelItemCount());
    auto* item = new QTreeWidgetItem;
    item->setText(0, text);
    if (image >= 0 && image < m_smallImages.size()) {
        item->setIcon(0, m_smallImages.at(image));
    }
    item->setData(0, ItemDataRole, qint64(0));
    insertTopLevelItem(at, item);
    return at;
}

void CEnhancedListCtrl::SetItemText(int row, int column, const QString& text)
{
    if (QTreeWidgetItem* item = topLevelItem(row); item && column >= 0 && column < columnCount()) {
        item->setText(column, text);
    }
}

QString CEnhancedListCtrl::GetItemText(int row, int column) const
{
    const QTreeWidgetItem* item = topLevelItem(row);
    return item ? item->text(column) : QString();
}

void CEnhancedListCtrl::DeleteAllItems()
{
    clear();
}

std::int64_t CEnhancedListCtrl::GetItemData(int row) const
{
    const QTreeWidgetItem* item = topLevelItem(row);
    return item ? item->data(0, ItemDataRole).toLongLong() : 0;
}

void CEnhancedListCtrl::SetItemData(int row, std::int64_t itemData)
{
    if (QTreeWidgetItem* item = topLevelItem(row)) {
        item->setData(0, ItemDataRole, qint64(itemData));
    }
}

int CEnhancedListCtrl::GetFirstSelectedItem() const
{
    for (int row = 0; row < topLevelItemCount(); ++row) {
        if (topLevelItem(row)->isSelected()) {
            return row;
        }
    }
    return -1;
}

void CEnhancedListCtrl::SetHeaderHeight(int height)
{
    if (!m_headerCtrl->isAttached()) {
        m_headerCtrl->Attach();
    }
    m_headerCtrl->setHeaderHeight(height);
    // The list lays its header out again at the new height.
    updateGeometries();
}

void CEnhancedListCtrl::EnableRowColors()
{
    if (m_rowColorsEnabled) {
        return;
    }
    m_backColorColumn = InsertColumn(columnCount(), QStringLiteral("Back Color Code"), 0);
    m_textColorColumn = InsertColumn(columnCount(), QStringLiteral("Text Color Code"), 0);
    for (const int column : {m_backColorColumn, m_textColorColumn}) {
        // Neither a drag of the divider nor a width request can widen them.
        m_headerCtrl->setSectionResizeMode(column, QHeaderView::Fixed);
        m_headerCtrl->setSectionHidden(column, true);
    }
    m_rowColorsEnabled = true;
}

void CEnhancedListCtrl::SetRowColors(int row, std::int64_t textColour, std::int64_t backColour)
{
    if (!m_rowColorsEnabled) {
        return;
    }
    QTreeWidgetItem* item = topLevelItem(row);
    if (!item) {
        return;
    }
    const auto codes = rowColorCodes(textColour, backColour);
    if (!codes) {
        item->setText(m_backColorColumn, QString());
        item->setText(m_textColorColumn, QString());
        return;
    }
    item->setText(m_textColorColumn, QString::fromStdString(codes->text));
    item->setText(m_backColorColumn, QString::fromStdString(codes->back));
    viewport()->update(visualItemRect(item));
}

std::optional<RowColors> CEnhancedListCtrl::drawColorsOf(int row) const
{
    if (!m_rowColorsEnabled) {
        return std::nullopt;
    }
    const QTreeWidgetItem* item = topLevelItem(row);
    if (!item) {
        return std::nullopt;
    }
    return rowColorsFromCodes(item->text(m_textColorColumn).toStdString(),
                              item->text(m_backColorColumn).toStdString());
}

void CEnhancedListCtrl::SetColumnSortType(int column, SortType kind)
{
    if (column >= 0 && column < MaxSortColumns) {
        m_sortTypes[static_cast<std::size_t>(column)] = kind;
    }
}

SortType CEnhancedListCtrl::GetColumnSortType(int column) const
{
    if (column < 0 || column >= MaxSortColumns) {
        return SortNone;
    }
    return m_sortTypes[static_cast<std::size_t>(column)];
}

bool CEnhancedListCtrl::SortByColumn(int column, bool ascending)
{
    const ListRowTexts texts(*this);
    const auto order =
        sortRowsByColumn(column, ascending, GetColumnSortType(column), GetItemCount(), texts);
    if (!order) {
        return false;
    }
    applyRowOrder(*order);
    RenumberItems();
    return true;
}

void CEnhancedListCtrl::OnColumnClick(int column)
{
    const SortType kind = GetColumnSortType(column);
    if (kind != SortNone) {
        setFocus();
    }
    const ListRowTexts texts(*this);
    if (const auto order = sortRowsForColumnClick(column, kind, GetItemCount(), texts)) {
        applyRowOrder(*order);
        ShowSortIndicator(column, SortAscending());
        RenumberItems();
    }
    Q_EMIT columnClicked(column);
}

void CEnhancedListCtrl::applyRowOrder(const std::vector<int>& order)
{
    QTreeWidgetItem* current = currentItem();
    const QList<QTreeWidgetItem*> selected = selectedItems();
    QList<QTreeWidgetItem*> rows;
    rows.reserve(static_cast<qsizetype>(order.size()));
    for (const int position : order) {
        rows << topLevelItem(position);
    }
    for (int row = topLevelItemCount() - 1; row >= 0; --row) {
        takeTopLevelItem(row);
    }
    addTopLevelItems(rows);
    if (current) {
        setCurrentItem(current, 0, QItemSelectionModel::NoUpdate);
    }
    for (QTreeWidgetItem* item : selected) {
        item->setSelected(true);
    }
}

void CEnhancedListCtrl::ShowSortIndicator(int column, bool ascending)
{
    const int count = m_headerCtrl->count();
    if (m_visualStylesTest && m_visualStylesTest()) {
        for (int section = 0; section < count; ++section) {
            unsigned format = m_headerCtrl->itemFormat(section) &
                              ~(CHeaderCtrlEx::HdfSortUp | CHeaderCtrlEx::HdfSortDown);
            if (section == column) {
                format |= ascending ? CHeaderCtrlEx::HdfSortUp : CHeaderCtrlEx::HdfSortDown;
            }
            m_headerCtrl->setItemFormat(section, format);
        }
        return;
    }
    constexpr unsigned bitmapOnRight = CHeaderCtrlEx::HdfBitmap | CHeaderCtrlEx::HdfBitmapOnRight;
    for (int section = 0; section < count; ++section) {
        const unsigned format = m_headerCtrl->itemFormat(section);
        if ((format & bitmapOnRight) == bitmapOnRight) {
            m_headerCtrl->setItemBitmap(section, QPixmap());
            m_headerCtrl->setItemFormat(section, format & ~bitmapOnRight);
        }
    }
    if (column >= 0 && column < count) {
        m_headerCtrl->setItemBitmap(column,
                                    loadSortArrowBitmap(ascending, m_headerCtrl->palette()));
        m_headerCtrl->setItemFormat(column, m_headerCtrl->itemFormat(column) | bitmapOnRight);
    }
}

void CEnhancedListCtrl::RenumberItems()
{
    for (int row = 0; row < topLevelItemCount(); ++row) {
        topLevelItem(row)->setData(0, ItemDataRole, qint64(row));
    }
}

void CEnhancedListCtrl::SetToolTipText(const QString& text)
{
    m_toolTipText = text;
}

void CEnhancedListCtrl::drawRow(QPainter* painter, const QStyleOptionViewItem& options,
                                const QModelIndex& index) const
{
    QTreeWidget::drawRow(painter, options, index);
    // After the whole row, focus decoration included: a selected row's image once more.
    if (!HasSmallImageList() || !selectionModel()->isRowSelected(index.row(), index.parent())) {
        return;
    }
    const QModelIndex first = index.siblingAtColumn(0);
    QStyleOptionViewItem option = options;
    option.rect = visualRect(first);
    option.state |= QStyle::State_Selected;
    m_delegate->paintImageUnblended(painter, option, first);
}

bool CEnhancedListCtrl::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::ToolTip && !m_toolTipText.isEmpty()) {
        const auto* help = static_cast<QHelpEvent*>(event);
        if (QTreeWidgetItem* item = itemAt(help->pos())) {
            QToolTip::showText(help->globalPos(), m_toolTipText.left(MaxToolTipCharacters),
                               viewport(), visualItemRect(item));
        } else {
            QToolTip::hideText();
        }
        return true;
    }
    return QTreeWidget::viewportEvent(event);
}

} // namespace trellion
