#include "ui/platform/message_presenter.h"

#include <QMessageBox>

using namespace Qt::StringLiterals;

namespace trellion::ui {
namespace {

class QtMessagePresenter final : public MessagePresenter
{
public:
    void showError(QWidget* owner, const QString& text) override
    {
        QMessageBox::critical(owner, u"Trellion"_s, text, QMessageBox::Ok);
    }
    void showInformation(QWidget* owner, const QString& text) override
    {
        QMessageBox::information(owner, u"Trellion"_s, text, QMessageBox::Ok);
    }
};

} // namespace

MessagePresenter& systemMessagePresenter()
{
    static QtMessagePresenter presenter;
    return presenter;
}

} // namespace trellion::ui
