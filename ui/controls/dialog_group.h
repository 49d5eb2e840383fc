#pragma once

#include <QList>

class QWidget;

namespace trellion::ui {

// Items of a dialog are grouped as in a dialog template: an item marked with this property
// (set to true) starts a group, which runs until the next marked item.
inline constexpr char GroupStartProperty[] = "dialogGroupStart";

// The other items of `control`'s group, in the order a forward walk from `control` meets them
// (wrapping round to the start of the group). Items are taken in the order they were added to
// the parent.
QList<QWidget*> otherGroupItems(QWidget* control);

} // namespace trellion::ui
