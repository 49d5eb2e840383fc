#pragma once

class QString;
class QWidget;

namespace trellion::ui {

// The system clipboard, for plain text.
class Clipboard
{
public:
    virtual ~Clipboard() = default;
    // Replaces the clipboard's content with the text as plain text. True when the text is on
    // the clipboard; false, with nothing copied, when the clipboard could not be taken.
    virtual bool CopyTextToClipboard(QWidget* owner, const QString& text) = 0;
};

Clipboard& systemClipboard();

} // namespace trellion::ui
