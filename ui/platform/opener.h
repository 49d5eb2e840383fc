#pragma once

#include <string>

namespace trellion::ui {

// Shows a finished file to the user in another program. The program runs on its own: the
// caller neither waits for it nor learns whether it started.
class Opener
{
public:
    virtual ~Opener() = default;
    // The program the desktop associates with the file's type (a browser for HTML).
    virtual void OpenWithShell(const std::string& path) = 0;
    // The desktop's plain-text editor, whatever the file's extension.
    virtual void openInTextEditor(const std::string& path) = 0;
};

Opener& systemOpener();

} // namespace trellion::ui
