#pragma once

#include <QStyledItemDelegate>

namespace trellion::ui {

// Draws the list's presence column: the row's week as a strip of hours (HoursRole), from the
// model's bytes alone, so that painting and scrolling never read the store.
class PresenceDelegate final : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Where the strip goes inside a cell of rect.
    static QRect stripArea(const QRect& rect);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

} // namespace trellion::ui
