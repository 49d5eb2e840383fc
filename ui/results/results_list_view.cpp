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
// A row's tooltip shows at most this many characters.
constexpr int MaxToolTipCharacters = 79;

QColor toQColor(const Rgb& rgb)
{
    return QColor(rgb.red, rgb.green, rgb.blue);
}

// The list's own texts, for a list that shows no model.
class ListRowTexts final : public RowTexts
{
public:
    explicit ListRowTexts(const ResultsListView& list) : m_list(list) {}
    std::string cellText(int position, int column) const override
    {
        return m_list.GetItemText(position, column).toStdString();
    }

private:
    const ResultsListView& m_list;
};

} // namespace

// Draws each row in its own colours, and a selected row's image as it is.
class RowColorDelegate final : public QStyledItemDelegate
{
public:
    explicit RowColorDelegate(ResultsListView& list) : QStyledItemDelegate(&list), m_list(list) {}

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
    ResultsListView& m_list;
};

ResultsListView::ResultsListView(QWidget* parent)
    : QTreeWidget(parent), m_header(new ListHeader(this)),
      m_visualStylesTest([] { return true; }) // the style draws its own sort arrows here
{
    setHeader(m_header);
    setColumnCount(0);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    // Rows are only ever ordered through compareRows (results/row_compare.h).
    setSortingEnabled(false);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setContextMenuPolicy(Qt::CustomContextMenu);
    m_header->setStretchLastSection(false);
    m_header->setSectionsClickable(true);
    m_header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_delegate = new RowColorDelegate(*this);
    setItemDelegate(m_delegate);
    connect(m_header, &QHeaderView::sectionClicked, this, &ResultsListView::OnColumnClick);
}

ResultsListView::~ResultsListView() = default;

void ResultsListView::SetExtendedStyle(const Style& style)
{
    m_style = style;
    m_header->setSectionsMovable(style.headerDragDrop);
    m_header->setFirstSectionMovable(style.headerDragDrop);
    setAllColumnsShowFocus(style.fullRowSelect);
}

int ResultsListView::InsertColumn(int column, const QString& caption, int width)
{
    const int at = std::clamp(column, 0, columnCount());
    if (!model()->insertColumn(at)) {
        return -1;
    }
    headerItem()->setText(at, caption);
    headerItem()->setTextAlignment(at, Qt::AlignLeft | Qt::AlignVCenter);
    m_header->resizeSection(at, width);
    return at;
}

bool ResultsListView::isColorColumn(int column) const
{
    return m_rowColorsEnabled && (column == m_backColorColumn || column == m_textColorColumn);
}

bool ResultsListView::SetColumnWidth(int column, int width)
{
    if (isColorColumn(column) || column < 0 || column >= columnCount()) {
        return false;
    }
    m_header->resizeSection(column, width);
    return true;
}

int ResultsListView::GetColumnWidth(int column) const
{
    return m_header->sectionSize(column);
}

void ResultsListView::SetSmallImageList(const QList<QIcon>& images, QSize imageSize)
{
    m_smallImages = images;
    setIconSize(imageSize);
}

int ResultsListView::InsertItem(int position, const QString& text, int image)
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

void ResultsListView::SetItemText(int row, int column, const QString& text)
{
    if (QTreeWidgetItem* item = topLevelItem(row); item && column >= 0 && column < columnCount()) {
        item->setText(column, text);
    }
}

QString ResultsListView::GetItemText(int row, int column) const
{
    const QTreeWidgetItem* item = topLevelItem(row);
    return item ? item->text(column) : QString();
}

void ResultsListView::DeleteAllItems()
{
    clear();
}

std::int64_t ResultsListView::GetItemData(int row) const
{
    const QTreeWidgetItem* item = topLevelItem(row);
    return item ? item->data(0, ItemDataRole).toLongLong() : 0;
}

void ResultsListView::SetItemData(int row, std::int64_t itemData)
{
    if (QTreeWidgetItem* item = topLevelItem(row)) {
        item->setData(0, ItemDataRole, qint64(itemData));
    }
}

int ResultsListView::GetFirstSelectedItem() const
{
    for (int row = 0; row < topLevelItemCount(); ++row) {
        if (topLevelItem(row)->isSelected()) {
            return row;
        }
    }
    return -1;
}

void ResultsListView::SetHeaderHeight(int height)
{
    if (!m_header->isAttached()) {
        m_header->Attach();
    }
    m_header->setHeaderHeight(height);
    // The list lays its header out again at the new height.
    updateGeometries();
}

void ResultsListView::EnableRowColors()
{
    if (m_rowColorsEnabled) {
        return;
    }
    m_backColorColumn = InsertColumn(columnCount(), QStringLiteral("Back Color Code"), 0);
    m_textColorColumn = InsertColumn(columnCount(), QStringLiteral("Text Color Code"), 0);
    for (const int column : {m_backColorColumn, m_textColorColumn}) {
        // Neither a drag of the divider nor a width request can widen them.
        m_header->setSectionResizeMode(column, QHeaderView::Fixed);
        m_header->setSectionHidden(column, true);
    }
    m_rowColorsEnabled = true;
}

void ResultsListView::SetRowColors(int row, std::int64_t textColour, std::int64_t backColour)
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

std::optional<RowColors> ResultsListView::drawColorsOf(int row) const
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

void ResultsListView::SetColumnSortType(int column, SortType kind)
{
    if (column >= 0 && column < MaxSortColumns) {
        m_sortTypes[static_cast<std::size_t>(column)] = kind;
    }
}

SortType ResultsListView::GetColumnSortType(int column) const
{
    if (column < 0 || column >= MaxSortColumns) {
        return SortNone;
    }
    return m_sortTypes[static_cast<std::size_t>(column)];
}

bool ResultsListView::SortByColumn(int column, bool ascending)
{
    const ListRowTexts own(*this);
    const RowTexts& rows = m_rowSource ? static_cast<const RowTexts&>(*m_rowSource) : own;
    const auto order = sortRowsByColumn(m_sortState, column, ascending, GetColumnSortType(column),
                                        GetItemCount(), rows);
    if (!order) {
        return false;
    }
    applySortOrder(*order);
    RenumberItems();
    return true;
}

void ResultsListView::OnColumnClick(int column)
{
    const SortType kind = GetColumnSortType(column);
    if (kind != SortNone) {
        setFocus();
    }
    const ListRowTexts own(*this);
    const RowTexts& rows = m_rowSource ? static_cast<const RowTexts&>(*m_rowSource) : own;
    if (const auto order =
            sortRowsForColumnClick(m_sortState, column, kind, GetItemCount(), rows)) {
        applySortOrder(*order);
        ShowSortIndicator(column, m_sortState.ascending);
        RenumberItems();
    }
    Q_EMIT columnClicked(column);
}

void ResultsListView::applySortOrder(const std::vector<int>& order)
{
    if (m_rowSource) {
        m_rowSource->reorder(order); // comes back through the model's binding
    } else {
        ReorderItems(order);
    }
}

void ResultsListView::ReorderItems(const std::vector<int>& order)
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

void ResultsListView::ShowSortIndicator(int column, bool ascending)
{
    const int count = m_header->count();
    if (m_visualStylesTest && m_visualStylesTest()) {
        for (int section = 0; section < count; ++section) {
            unsigned format =
                m_header->itemFormat(section) & ~(ListHeader::SortUp | ListHeader::SortDown);
            if (section == column) {
                format |= ascending ? ListHeader::SortUp : ListHeader::SortDown;
            }
            m_header->setItemFormat(section, format);
        }
        return;
    }
    constexpr unsigned bitmapOnRight = ListHeader::Bitmap | ListHeader::BitmapOnRight;
    for (int section = 0; section < count; ++section) {
        const unsigned format = m_header->itemFormat(section);
        if ((format & bitmapOnRight) == bitmapOnRight) {
            m_header->setItemBitmap(section, QPixmap());
            m_header->setItemFormat(section, format & ~bitmapOnRight);
        }
    }
    if (column >= 0 && column < count) {
        m_header->setItemBitmap(column, loadSortArrowBitmap(ascending, m_header->palette()));
        m_header->setItemFormat(column, m_header->itemFormat(column) | bitmapOnRight);
    }
}

void ResultsListView::RenumberItems()
{
    for (int row = 0; row < topLevelItemCount(); ++row) {
        topLevelItem(row)->setData(0, ItemDataRole, qint64(row));
    }
}

void ResultsListView::SetToolTipText(const QString& text)
{
    m_toolTipText = text;
}

void ResultsListView::drawRow(QPainter* painter, const QStyleOptionViewItem& options,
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

bool ResultsListView::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::ToolTip && !m_toolTipText.isEmpty()) {
        const auto* help = static_cast<QHelpEvent*>(event);
        if (QTreeWidgetItem* item = itemAt(help->pos())) {
            // What is known of the row's device follows the list's own hint.
            QString text = m_toolTipText.left(MaxToolTipCharacters);
            if (const QString facts = item->toolTip(0); !facts.isEmpty()) {
                text += u'\n' + facts;
            }
            QToolTip::showText(help->globalPos(), text, viewport(), visualItemRect(item));
        } else {
            QToolTip::hideText();
        }
        return true;
    }
    return QTreeWidget::viewportEvent(event);
}

} // namespace trellion
