#pragma once

#include <QRadioButton>

namespace trellion::ui {

// A radio button of a dialog. Qt makes whichever button of an exclusive group takes the focus
// that group's tab stop; a dialog's radio buttons keep the tab stops their template gave them,
// so taking the focus changes no button's focus policy.
class DialogRadioButton final : public QRadioButton
{
    Q_OBJECT
public:
    using QRadioButton::QRadioButton;

protected:
    void focusInEvent(QFocusEvent* event) override;
};

} // namespace trellion::ui
