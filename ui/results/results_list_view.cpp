/*
 * Shows the scan results as a flat list and ties together the model, the header, the sort and the
 * painting. showResults creates the model; until then sort and column requests do nothing and
 * queries give empty or default answers. A header click goes to the results' sort, and the sort
 * indicator moves only when that sort reports success. Row colours wait for EnableRowColors, and a
 * selected row's image is painted a second time once the base class has finished the row.
 */
#include "ui/results/results_list_view.h"

#include "results/scan_results.h"
#include "ui/results/list_header.h"
#include "ui/results/results_table_model.h"
#include "ui/results/sort_arrow_bitmap.h"

#include <QApplication>
#include <QHelpEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QToolTip>

using namespace Qt::StringLiterals;

namespace trellion::ui {
namespace {

// A row's tooltip shows at most this many characters of the list's own text.
constexpr int MaxToolTipCharacters = 79;

QColor colorOf(const QVariant& value)
{
    return value.value<QColor>();
}

// QColor's components run from 0 to 255 here, so the casts lose nothing; the alpha is dropped.
shade::Rgb toRgb(const QColor& color)
{
    return {static_cast<std::uint8_t>(color.red()), static_cast<std::uint8_t>(color.green()),
            static_cast<std::uint8_t>(color.blue())};
}

int indexOf(results::ColumnKind kind)
{
    return results::columnIndex(kind);
}

} // namespace

// Draws each row in its own colours once the list has enabled them, and a selected row's
// image as it is.
class RowImageDelegate final : public QStyledItemDelegate
{
public:
    // The list is also the delegate's parent: setItemDelegate takes no ownership, so this is what
    // deletes it.
    explicit RowImageDelegate(ResultsListView& list) : QStyledItemDelegate(&list), m_list(list) {}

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
        // Asking the style for the decoration's rectangle puts this image exactly over the one
        // already drawn. QIcon::Normal instead of Selected is what avoids the blending.
        const QWidget* widget = opt.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        const QRect iconRect =
            style->subElementRect(QStyle::SE_ItemViewItemDecoration, &opt, widget);
        opt.icon.paint(painter, iconRect, opt.decorationAlignment, QIcon::Normal, QIcon::Off);
    }

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        // The base class copies the model's colours into the option first; while row colours are
        // off they are then replaced with no background and the list's own text colour.
        QStyledItemDelegate::initStyleOption(option, index);
        if (!m_list.rowColorsEnabled()) {
            option->backgroundBrush = QBrush();
            option->palette.setBrush(QPalette::Text, m_list.palette().brush(QPalette::Text));
        }
    }

private:
    ResultsListView& m_list;
};

ResultsListView::ResultsListView(QWidget* parent)
    : QTreeView(parent), m_header(new ListHeader(this)), m_columnsMenu(new QMenu(this)),
      m_nameDeviceAction(new QAction(u"Name this device…"_s, this)),
      m_visualStylesTest([] { return true; }), // the style draws its own sort arrows here
      m_runMenu([](QMenu& menu, const QPoint& at) { menu.exec(at); })
{
    setHeader(m_header);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    // Lets the view take one row's height for all of them instead of measuring each.
    setUniformRowHeights(true);
    // Rows are only ever ordered through the results' sort (results/row_compare.h).
    setSortingEnabled(false);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setContextMenuPolicy(Qt::CustomContextMenu);
    m_header->setStretchLastSection(false);
    m_header->setSectionsClickable(true);
    m_header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_header->setContextMenuPolicy(Qt::CustomContextMenu);
    m_delegate = new RowImageDelegate(*this);
    setItemDelegate(m_delegate);
    connect(m_header, &QHeaderView::sectionClicked, this, &ResultsListView::onColumnClick);
    connect(m_header, &QWidget::customContextMenuRequested, this, &ResultsListView::onHeaderMenu);
    connect(m_nameDeviceAction, &QAction::triggered, this, [this] {
        // The row is checked against the results themselves, since that is where the address is
        // read from.
        const int row = firstSelectedItem();
        if (m_model != nullptr && row >= 0 && row < m_model->results().rowCount()) {
            Q_EMIT nameDeviceRequested(m_model->results().row(row).address);
        }
    });
    // Only columns with an optionalKey get a menu item; the others cannot be hidden.
    for (const results::ResultColumn& column : results::resultColumns()) {
        if (column.optionalKey == nullptr) {
            continue;
        }
        QAction* action = m_columnsMenu->addAction(QString::fromUtf8(column.caption));
        action->setCheckable(true);
        const results::ColumnKind kind = column.kind;
        // QAction emits triggered for the user's choice but not for setChecked, so the tick set by
        // setColumnShown does not come back here or emit shownColumnsChanged. A tick also scrolls
        // the column into view, while clearing it only hides the column.
        connect(action, &QAction::triggered, this, [this, kind](bool checked) {
            if (checked) {
                revealColumn(kind);
            } else {
                setColumnShown(kind, false);
            }
            Q_EMIT shownColumnsChanged();
        });
    }
}

ResultsListView::~ResultsListView() = default;

// Works once: a later call returns at once and leaves the first results in place.
void ResultsListView::showResults(results::ScanResults& results)
{
    if (m_model != nullptr) {
        return;
    }
    m_model = new ui::ResultsTableModel(results, this);
    // Until an image list sets the size, a marked row shows its badge at the style's size.
    const int small = style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, this);
    m_model->setRowIcon(m_rowImage, iconSize().isValid() ? iconSize() : QSize(small, small));
    // The header has no sections until the model is set, so widths and hiding come after this. A
    // hidden section keeps its width and comes back with it.
    setModel(m_model);
    for (const results::ResultColumn& column : results::resultColumns()) {
        const int section = indexOf(column.kind);
        m_header->resizeSection(section, column.width);
        if (column.optionalKey != nullptr) {
            m_header->setSectionHidden(section, true);
        }
    }
}

int ResultsListView::columnCount() const
{
    return model() != nullptr ? model()->columnCount() : 0;
}

int ResultsListView::backColorColumn() const
{
    return m_rowColorsEnabled ? indexOf(results::ColumnKind::BackColorCode) : -1;
}

int ResultsListView::textColorColumn() const
{
    return m_rowColorsEnabled ? indexOf(results::ColumnKind::TextColorCode) : -1;
}

// May be called before or after showResults: the image and size are kept, and showResults hands
// them to the new model.
void ResultsListView::setRowImage(const QIcon& image, QSize size)
{
    m_rowImage = image;
    setIconSize(size);
    if (m_model != nullptr) {
        m_model->setRowIcon(image, size);
    }
}

QString ResultsListView::itemText(int row, int column) const
{
    return model() != nullptr ? model()->index(row, column).data().toString() : QString();
}

int ResultsListView::itemCount() const
{
    return model() != nullptr ? model()->rowCount() : 0;
}

int ResultsListView::firstSelectedItem() const
{
    if (selectionModel() == nullptr) {
        return -1;
    }
    int first = -1;
    // Single selection gives at most one row; taking the smallest keeps the answer independent of
    // the order selectedRows returns.
    for (const QModelIndex& selected : selectionModel()->selectedRows()) {
        if (first < 0 || selected.row() < first) {
            first = selected.row();
        }
    }
    return first;
}

QRect ResultsListView::rowRect(int row) const
{
    if (model() == nullptr || row < 0 || row >= itemCount()) {
        return {};
    }
    // Column 0 gives the top and height; the width is the larger of viewport and header, so with a
    // viewport of 300 and columns totalling 450 the rectangle is 450 wide.
    const QRect first = visualRect(model()->index(row, 0));
    return QRect(0, first.top(), std::max(viewport()->width(), m_header->length()), first.height());
}

void ResultsListView::SetHeaderHeight(int height)
{
    // Until it is attached the header keeps Qt's own height and ignores the one set here.
    if (!m_header->isAttached()) {
        m_header->attach();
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
    // Set before the loop, because backColorColumn and textColorColumn return -1 while it is
    // false. The sections must exist too, so showResults comes first.
    m_rowColorsEnabled = true;
    for (const int column : {backColorColumn(), textColorColumn()}) {
        // Neither a drag of the divider nor a width request can widen them.
        m_header->resizeSection(column, 0);
        m_header->setSectionResizeMode(column, QHeaderView::Fixed);
        m_header->setSectionHidden(column, true);
    }
    viewport()->update();
}

std::optional<results::RowColors> ResultsListView::drawColorsOf(int row) const
{
    if (!m_rowColorsEnabled || model() == nullptr) {
        return std::nullopt;
    }
    const QModelIndex index = model()->index(row, 0);
    const QVariant text = index.data(Qt::ForegroundRole);
    const QVariant back = index.data(Qt::BackgroundRole);
    // A row with only one of its two colours counts as having none, so callers get a full pair or
    // nothing.
    if (!text.isValid() || !back.isValid()) {
        return std::nullopt;
    }
    return results::RowColors{toRgb(colorOf(text)), toRgb(colorOf(back))};
}

// Without a model the sort type is dropped, not remembered for later.
void ResultsListView::SetColumnSortType(int column, results::SortType kind)
{
    if (m_model != nullptr) {
        m_model->results().setColumnSortType(column, kind);
    }
}

results::SortType ResultsListView::columnSortType(int column) const
{
    return m_model != nullptr ? m_model->results().columnSortType(column) : results::SortNone;
}

results::SortState ResultsListView::sortState() const
{
    return m_model != nullptr ? m_model->results().sortState() : results::SortState{};
}

bool ResultsListView::SortByColumn(int column, bool ascending)
{
    return m_model != nullptr && m_model->results().sortByColumn(column, ascending);
}

void ResultsListView::onColumnClick(int column)
{
    // Only a click on a column that sorts takes the keyboard focus.
    if (columnSortType(column) != results::SortNone) {
        setFocus();
    }
    // The direction is read back from the results after the sort, so the indicator shows what was
    // applied and stays put when nothing was sorted.
    if (m_model != nullptr && m_model->results().sortForColumnClick(column)) {
        ShowSortIndicator(column, sortState().ascending);
    }
    // Emitted for every click, including those that sort nothing, and after any sort has finished.
    Q_EMIT columnClicked(column);
}

void ResultsListView::ShowSortIndicator(int column, bool ascending)
{
    // A column outside the header, such as -1, leaves section empty, which removes the indicator.
    const bool inRange = column >= 0 && column < m_header->count();
    const std::optional<int> section = inRange ? std::optional(column) : std::nullopt;
    if (m_visualStylesTest && m_visualStylesTest()) {
        m_header->setSortArrow(section, ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
        return;
    }
    m_header->setSortBitmap(section, inRange ? loadSortArrowBitmap(ascending, m_header->palette())
                                             : QPixmap());
}

void ResultsListView::SetToolTipText(const QString& text)
{
    m_toolTipText = text;
}

void ResultsListView::setColumnShown(results::ColumnKind kind, bool shown)
{
    // The same number serves as the header's section and as the index into resultColumns, so the
    // two must stay in the same order.
    const int section = indexOf(kind);
    const auto& column = results::resultColumns()[static_cast<std::size_t>(section)];
    if (column.optionalKey == nullptr || m_model == nullptr) {
        return;
    }
    m_header->setSectionHidden(section, !shown);
    // A section of zero width would be shown yet invisible, so it gets the column's default width.
    if (shown && m_header->sectionSize(section) == 0) {
        m_header->resizeSection(section, column.width);
    }
    // The menu item is found by its caption, so the optional columns need distinct captions and
    // the actions must keep their text.
    for (QAction* action : m_columnsMenu->actions()) {
        if (action->text() == QString::fromUtf8(column.caption)) {
            action->setChecked(shown);
        }
    }
}

void ResultsListView::revealColumn(results::ColumnKind kind)
{
    setColumnShown(kind, true);
    // setColumnShown ignores a required column or a missing model; scrolling makes sense only if
    // the column is really shown.
    if (!isColumnShown(kind)) {
        return;
    }
    // The scroll ranges and bars follow the shown columns now, not at the next layout: a bar
    // that appears narrows the viewport and may bring the other one, so until the size settles.
    for (int pass = 0; pass < 4; ++pass) {
        const QSize before = viewport()->size();
        updateGeometries();
        // Sent directly rather than posted, so it is handled before the size is compared. The
        // limit of four passes ends the loop even if the bars keep changing the size.
        QEvent layout(QEvent::LayoutRequest);
        QCoreApplication::sendEvent(this, &layout);
        if (viewport()->size() == before) {
            break;
        }
    }
    const int section = indexOf(kind);
    const int left = m_header->sectionPosition(section);
    const int right = left + m_header->sectionSize(section);
    QScrollBar* bar = horizontalScrollBar();
    // With a viewport of 300 and the bar at 0, a column at 400 of width 120 ends at 520, so the
    // bar moves to 220. At width 350 it ends at 750 and the bar moves to 450, past the left edge,
    // and the next check brings it back to 400. That check must come last for the left edge to
    // win.
    if (right > bar->value() + viewport()->width()) {
        bar->setValue(right - viewport()->width());
    }
    if (left < bar->value()) {
        bar->setValue(left);
    }
}

bool ResultsListView::isColumnShown(results::ColumnKind kind) const
{
    return m_model != nullptr && !m_header->isSectionHidden(indexOf(kind));
}

std::vector<results::ColumnKind> ResultsListView::shownColumns() const
{
    // The kinds come out in the order of resultColumns, whatever order they were shown in.
    std::vector<results::ColumnKind> shown;
    for (const results::ResultColumn& column : results::resultColumns()) {
        if (column.optionalKey != nullptr && isColumnShown(column.kind)) {
            shown.push_back(column.kind);
        }
    }
    return shown;
}

// Applies the whole set: optional columns not listed are hidden, and required ones are left alone.
// Unlike a choice in the menu it emits no shownColumnsChanged.
void ResultsListView::setShownColumns(const std::vector<results::ColumnKind>& shown)
{
    for (const results::ResultColumn& column : results::resultColumns()) {
        if (column.optionalKey != nullptr) {
            setColumnShown(column.kind,
                           std::find(shown.begin(), shown.end(), column.kind) != shown.end());
        }
    }
}

void ResultsListView::onHeaderMenu(const QPoint& at)
{
    if (m_model != nullptr && m_runMenu) {
        m_runMenu(*m_columnsMenu, m_header->mapToGlobal(at));
    }
}

void ResultsListView::drawRow(QPainter* painter, const QStyleOptionViewItem& options,
                              const QModelIndex& index) const
{
    QTreeView::drawRow(painter, options, index);
    // After the whole row, focus decoration included: a selected row's image once more.
    if (!hasRowImage() || !selectionModel()->isRowSelected(index.row(), index.parent())) {
        return;
    }
    // The image belongs to column 0, while the options passed in describe the whole row, so the
    // rectangle is narrowed to that cell.
    const QModelIndex first = index.siblingAtColumn(0);
    QStyleOptionViewItem option = options;
    option.rect = visualRect(first);
    option.state |= QStyle::State_Selected;
    m_delegate->paintImageUnblended(painter, option, first);
}

bool ResultsListView::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        const QModelIndex index = indexAt(help->pos());
        // The list's own hint, then what is known of the row's device.
        QString text;
        if (index.isValid()) {
            // Only the list's own text is cut: a hint of 100 characters keeps 79, and the facts
            // follow in full on a new line.
            text = m_toolTipText.left(MaxToolTipCharacters);
            const QString facts = index.data(Qt::ToolTipRole).toString();
            if (!facts.isEmpty()) {
                text += text.isEmpty() ? facts : u'\n' + facts;
            }
        }
        // Empty over the space below the rows, or when there is neither hint nor facts; a tooltip
        // still open from another row is then closed.
        if (text.isEmpty()) {
            QToolTip::hideText();
        } else {
            // The rectangle keeps the tooltip open while the mouse stays in this row.
            QToolTip::showText(help->globalPos(), text, viewport(), rowRect(index.row()));
        }
        // Handled here, so the base class does not show the model's tooltip by itself.
        return true;
    }
    return QTreeView::viewportEvent(event);
}

} // namespace trellion::ui
