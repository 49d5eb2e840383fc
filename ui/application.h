#pragma once

namespace trellion::ui {

// The application object: runs the main window modally and lets the process end with it.
class Application final
{
public:
    // Returns false, as the process has nothing left to do after the window closed.
    bool run();
    int exitCode() const { return m_exitCode; }

private:
    int m_exitCode = 0;
};

} // namespace trellion::ui
