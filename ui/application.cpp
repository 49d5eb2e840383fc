#include "ui/application.h"

#include "ui/main_window.h"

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
