#include "ui/results/list_header.h"

#include <QPainter>
#include <QStyle>

namespace trellion {

ListHeader::ListHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent)
{
    // The arrow is only ever what the items' sort flags say: a click that makes Qt move its
    // own indicator (on a column that does not sort, say) is put back.
    connect(this, &QHeaderView::sortIndicatorChanged, this, [this] {
        if (!m_showingSortFlags) {
            showSortFlags();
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

unsigned ListHeader::itemFormat(int section) const
{
    const auto found = m_items.find(section);
    return found == m_items.end() ? 0U : found->second.format;
}

void ListHeader::setItemFormat(int section, unsigned format)
{
    m_items[section].format = format;
    showSortFlags();
    viewport()->update();
}

QPixmap ListHeader::itemBitmap(int section) const
{
    const auto found = m_items.find(section);
    return found == m_items.end() ? QPixmap() : found->second.bitmap;
}

void ListHeader::setItemBitmap(int section, const QPixmap& bitmap)
{
    m_items[section].bitmap = bitmap;
    viewport()->update();
}

void ListHeader::showSortFlags()
{
    m_showingSortFlags = true;
    bool shown = false;
    for (const auto& [section, item] : m_items) {
        if (item.format & (SortUp | SortDown)) {
            setSortIndicator(section,
                             (item.format & SortUp) ? Qt::AscendingOrder : Qt::DescendingOrder);
            shown = true;
            break;
        }
    }
    setSortIndicatorShown(shown);
    m_showingSortFlags = false;
}

void ListHeader::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const
{
    // The style leaves the painter clipped to nothing after a header section.
    painter->save();
    QHeaderView::paintSection(painter, rect, logicalIndex);
    painter->restore();
    const auto found = m_items.find(logicalIndex);
    if (found == m_items.end()) {
        return;
    }
    const Item& item = found->second;
    constexpr unsigned bitmapOnRight = Bitmap | BitmapOnRight;
    if ((item.format & bitmapOnRight) != bitmapOnRight || item.bitmap.isNull()) {
        return;
    }
    const QSize size = item.bitmap.deviceIndependentSize().toSize();
    const int margin = style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, this);
    const QPoint at(rect.right() + 1 - margin - size.width(),
                    rect.top() + (rect.height() - size.height()) / 2);
    painter->drawPixmap(at, item.bitmap);
}

} // namespace trellion
