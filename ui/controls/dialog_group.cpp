/*
 * Finds a control's group by walking its parent's direct children outwards to the nearest start
 * marks, or to the ends of the list. A null or parentless control gives an empty list.
 */
#include "ui/controls/dialog_group.h"

#include <QWidget>

namespace trellion::ui {
namespace {

bool startsGroup(const QWidget* widget)
{
    return widget->property(GroupStartProperty).toBool();
}

} // namespace

QList<QWidget*> otherGroupItems(QWidget* control)
{
    QWidget* parent = control != nullptr ? control->parentWidget() : nullptr;
    if (parent == nullptr) {
        return {};
    }
    const QList<QWidget*> items = parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    const qsizetype at = items.indexOf(control);
    if (at < 0) {
        return {};
    }
    qsizetype first = at;
    while (first > 0 && !startsGroup(items[first])) {
        --first;
    }
    qsizetype end = at + 1;
    while (end < items.size() && !startsGroup(items[end])) {
        ++end;
    }
    // With items A (start), B, C, D (start) and control B, first is 0 and end is 3, giving C, then
    // A.
    QList<QWidget*> others;
    for (qsizetype i = at + 1; i < end; ++i) {
        others << items[i];
    }
    for (qsizetype i = first; i < at; ++i) {
        others << items[i];
    }
    return others;
}

} // namespace trellion::ui
