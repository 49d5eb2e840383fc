// The Start/Stop command of the main window.
#include "app/norvane_dlg.h"

#include "controls/ip_address_ctrl.h"

#include <QRadioButton>

namespace trellion {

void CNorvaneDlg::OnStartStop()
{
    if (ManualRadio->isChecked() &&
        !ValidateManualRange(RangeStartAddress->address(), RangeEndAddress->address())) {
        return;
    }
    SaveSettings();
    // The sweep itself joins here.
}

} // namespace trellion
