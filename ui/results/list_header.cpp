#include "ui/results/list_header.h"

#include <QPainter>
#include <QStyle>

namespace trellion::ui {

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
