/*
 * Runs the main window modally if its start-up succeeds; the exit code is 0 either way.
 */
#include "app/norvane_app.h"

#include "app/norvane_dlg.h"

namespace trellion {

bool CNorvaneApp::InitInstance()
{
    CNorvaneDlg dialog(systemDialogServices());
    if (dialog.OnInitDialog()) {
        dialog.exec();
    }
    m_exitCode = 0;
    return false;
}

} // namespace trellion
