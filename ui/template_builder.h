#pragma once

#include "ui/res/dialog_template.h"

#include <QSize>

#include <QList>
#include <map>

class QWidget;

namespace trellion::ui {

// Creates a dialog's items from its template: the widgets in `bound` stand for their ids
// (the dialog's members), every other item gets a plain widget of its kind. Each item is
// placed at its converted position and size, gets its text, and the tab order follows the
// template. Returns the items in template order.
QList<QWidget*> buildFromTemplate(QWidget* dialog, const DialogTemplate& dialogTemplate,
                                  const std::map<int, QWidget*>& bound);

// The client size of a template in pixels.
QSize templateClientSize(const DialogTemplate& dialogTemplate);

} // namespace trellion::ui
