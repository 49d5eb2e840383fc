#include "ui/platform/clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QString>

namespace trellion::platform {
namespace {

class QtClipboard final : public Clipboard
{
public:
    bool CopyTextToClipboard(QWidget*, const char* text, std::size_t size) override
    {
        QClipboard* clipboard = QGuiApplication::clipboard();
        if (!clipboard || !text || size == 0) {
            return false;
        }
        // The terminating zero is the clipboard format's business, not part of the text.
        clipboard->setText(QString::fromUtf8(text, qsizetype(size - 1)), QClipboard::Clipboard);
        return true;
    }
};

} // namespace

Clipboard& systemClipboard()
{
    static QtClipboard clipboard;
    return clipboard;
}

} // namespace trellion::platform
