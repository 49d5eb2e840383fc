#pragma once

#include <cstddef>

class QWidget;

namespace trellion::platform {

// The system clipboard, for plain text.
class Clipboard
{
public:
    virtual ~Clipboard() = default;
    // Replaces the clipboard's content with the text as plain text; size counts the bytes of
    // text including its terminating zero. True when the text is on the clipboard; false,
    // with nothing copied, when the clipboard could not be taken.
    virtual bool CopyTextToClipboard(QWidget* owner, const char* text, std::size_t size) = 0;
};

Clipboard& systemClipboard();

} // namespace trellion::platform
