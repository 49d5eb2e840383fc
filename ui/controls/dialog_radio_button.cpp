#include "ui/controls/dialog_radio_button.h"

#include <QPointer>
#include <utility>
#include <vector>

namespace trellion::ui {

void DialogRadioButton::focusInEvent(QFocusEvent* event)
{
    // Qt changes the policies of the buttons it counts as the group: those of the same parent.
    std::vector<std::pair<QPointer<QAbstractButton>, Qt::FocusPolicy>> kept;
    if (QWidget* parent = parentWidget()) {
        for (QAbstractButton* button : parent->findChildren<QAbstractButton*>()) {
            kept.emplace_back(button, button->focusPolicy());
        }
    }
    QRadioButton::focusInEvent(event);
    for (const auto& [button, policy] : kept) {
        if (button) {
            button->setFocusPolicy(policy);
        }
    }
}

} // namespace trellion::ui
