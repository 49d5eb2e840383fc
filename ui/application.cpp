/*
 * Runs the main window modally if it initialises; the exit code is 0 either way.
 */
#include "ui/application.h"

#include "ui/main_window.h"

namespace trellion::ui {

bool Application::run()
{
    MainWindow dialog(systemWindowServices());
    if (dialog.initialise()) {
        dialog.exec();
    }
    m_exitCode = 0;
    return false;
}

} // namespace trellion::ui
