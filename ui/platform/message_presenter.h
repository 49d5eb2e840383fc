#pragma once

#include <QString>

class QWidget;

namespace trellion::ui {

// Modal message boxes owned by a window: caption "Trellion", OK button.
class MessagePresenter
{
public:
    virtual ~MessagePresenter() = default;
    virtual void showError(QWidget* owner, const QString& text) = 0;
    virtual void showInformation(QWidget* owner, const QString& text) = 0;
};

MessagePresenter& systemMessagePresenter();

} // namespace trellion::ui
