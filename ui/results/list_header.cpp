#include "ui/results/list_header.h"

#include <QImage>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionHeader>
#include <algorithm>
#include <vector>

namespace trellion::ui {
namespace {

// Whether the style's header arrow for SortUp points up: drawn once, small, its first and last
// rows of ink compared (a triangle's base is its widest row). A style whose arrow cannot be
// told is taken to point up, as Fusion's does.
bool sortUpPointsUp(const QStyle& style, const QWidget* header)
{
    constexpr int Side = 16;
    QImage image(Side, Side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QStyleOptionHeader option;
    option.initFrom(header);
    option.rect = QRect(0, 0, Side, Side);
    option.sortIndicator = QStyleOptionHeader::SortUp;
    QPainter painter(&image);
    style.drawPrimitive(QStyle::PE_IndicatorHeaderArrow, &option, &painter, header);
    painter.end();
    std::vector<int> widths;
    for (int y = 0; y < Side; ++y) {
        int left = Side;
        int right = -1;
        for (int x = 0; x < Side; ++x) {
            if (qAlpha(image.pixel(x, y)) > 0) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
        if (right >= left) {
            widths.push_back(right - left + 1);
        }
    }
    return widths.empty() || widths.back() >= widths.front();
}

} // namespace

ListHeader::ListHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent)
{
    // The arrow is only ever where the list put it: a click that makes Qt move its own
    // indicator (on a column that does not sort, say) is put back.
    connect(this, &QHeaderView::sortIndicatorChanged, this, [this] {
        if (!m_showingSortArrow) {
            showSortArrow();
        }
    });
}

void ListHeader::setHeaderHeight(int height)
{
    m_height = height;
    updateGeometry();
}

QSize ListHeader::sizeHint() const
{
    QSize hint = QHeaderView::sizeHint();
    if (m_subclassed) {
        hint.setHeight(m_height);
    }
    return hint;
}

void ListHeader::setSortArrow(std::optional<int> section, Qt::SortOrder order)
{
    m_arrow.reset();
    if (section) {
        m_arrow = Arrow{*section, order};
    }
    showSortArrow();
    viewport()->update();
}

std::optional<Qt::SortOrder> ListHeader::sortArrow(int section) const
{
    if (!m_arrow || m_arrow->section != section) {
        return std::nullopt;
    }
    return m_arrow->order;
}

void ListHeader::setSortBitmap(std::optional<int> section, const QPixmap& bitmap)
{
    m_bitmapSection = section;
    m_bitmap = section ? bitmap : QPixmap();
    viewport()->update();
}

QPixmap ListHeader::sortBitmap(int section) const
{
    return m_bitmapSection == section ? m_bitmap : QPixmap();
}

void ListHeader::showSortArrow()
{
    m_showingSortArrow = true;
    if (m_arrow) {
        setSortIndicator(m_arrow->section, m_arrow->order);
    }
    setSortIndicatorShown(m_arrow.has_value());
    m_showingSortArrow = false;
}

void ListHeader::initStyleOptionForIndex(QStyleOptionHeader* option, int logicalIndex) const
{
    QHeaderView::initStyleOptionForIndex(option, logicalIndex);
    if (option->sortIndicator == QStyleOptionHeader::None) {
        return;
    }
    // Styles disagree on which way SortUp points (Fusion up, Windows down), and QHeaderView
    // asks for SortDown when ascending: the style's own drawing decides.
    if (m_probedStyle != style()) {
        m_probedStyle = style();
        m_sortUpPointsUp = sortUpPointsUp(*style(), this);
    }
    const bool ascending = sortIndicatorOrder() == Qt::AscendingOrder;
    option->sortIndicator =
        ascending == m_sortUpPointsUp ? QStyleOptionHeader::SortUp : QStyleOptionHeader::SortDown;
}

void ListHeader::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const
{
    // The style leaves the painter clipped to nothing after a header section.
    painter->save();
    QHeaderView::paintSection(painter, rect, logicalIndex);
    painter->restore();
    if (m_bitmapSection != logicalIndex || m_bitmap.isNull()) {
        return;
    }
    const QSize size = m_bitmap.deviceIndependentSize().toSize();
    const int margin = style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, this);
    const QPoint at(rect.right() + 1 - margin - size.width(),
                    rect.top() + (rect.height() - size.height()) / 2);
    painter->drawPixmap(at, m_bitmap);
}

} // namespace trellion::ui
