/*
 * Paints a list cell in two layers: the style draws the ordinary cell without its text, then the
 * hours from HoursRole go over it as a strip.
 */
#include "ui/devices/presence_delegate.h"

#include "inventory/inventory_model.h"
#include "ui/devices/presence_painter.h"

#include <QApplication>
#include <QPainter>

namespace trellion::ui {

QRect PresenceDelegate::stripArea(const QRect& rect)
{
    return rect.adjusted(2, 3, -2, -3);
}

void PresenceDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const
{
    // The cell's own background and selection first, as any cell of the row.
    QStyleOptionViewItem background = option;
    initStyleOption(&background, index);
    // Must follow initStyleOption, which fills in the text from the index and would otherwise put
    // it back.
    background.text.clear();
    const QWidget* widget = option.widget;
    QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &background, painter, widget);
    const QByteArray hours = index.data(inventory::InventoryModel::HoursRole).toByteArray();
    if (hours.isEmpty()) {
        return; // the presence read has not arrived yet
    }
    painter->save();
    // Passing the number of hours as the column count puts them all in a single row.
    paintHours(*painter, stripArea(option.rect), hours, static_cast<int>(hours.size()));
    painter->restore();
}

QSize PresenceDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QSize text = QStyledItemDelegate::sizeHint(option, index);
    // The 4 covers stripArea's side margins, leaving a pixel per hour of the week; a height of 18
    // leaves 12 for the strip.
    return {inventory::InventoryModel::WeekHours + 4, std::max(text.height(), 18)};
}

} // namespace trellion::ui
