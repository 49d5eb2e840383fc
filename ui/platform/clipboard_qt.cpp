#include "ui/platform/clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QString>

namespace trellion::ui {
namespace {

class QtClipboard final : public Clipboard
{
public:
    bool CopyTextToClipboard(QWidget*, const QString& text) override
    {
        QClipboard* clipboard = QGuiApplication::clipboard();
        if (!clipboard) {
            return false;
        }
        clipboard->setText(text, QClipboard::Clipboard);
        return true;
    }
};

} // namespace

Clipboard& systemClipboard()
{
    static QtClipboard clipboard;
    return clipboard;
}

} // namespace trellion::ui
