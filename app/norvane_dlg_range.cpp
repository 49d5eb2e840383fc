// Range mode, the manual range check and the persisted range of the main window.
#include "app/norvane_dlg.h"

#include "controls/ip_address_ctrl.h"
#include "scan/local_network.h"
#include "scan/scan_range.h"

#include <QLabel>
#include <QRadioButton>

namespace trellion {

// Needs DiscoverLocalNetwork to have run, since an empty autoRangeStart is what selects manual
// mode with the default addresses. LoadSettings comes later and may replace this choice.
void CNorvaneDlg::ChooseStartupRange()
{
    if (!localNetworkInfo().autoRangeStart.empty()) {
        AutomaticRadio->setChecked(true);
        // setChecked does not emit clicked, the signal WireMessageTable connects, so the handler
        // is called by hand.
        OnAutomatic();
    } else {
        RangeStartAddress->setAddress(DefaultManualStart);
        RangeEndAddress->setAddress(DefaultManualEnd);
        ManualRadio->setChecked(true);
        OnManual();
    }
}

void CNorvaneDlg::OnAutomatic()
{
    RangeStartAddress->setEnabled(false);
    RangeEndAddress->setEnabled(false);
    RangeStartAddress->setAddress(ipv4FromText(localNetworkInfo().autoRangeStart));
    RangeEndAddress->setAddress(ipv4FromText(localNetworkInfo().autoRangeEnd));
    RepaintRangeArea();
}

void CNorvaneDlg::OnManual()
{
    RangeStartAddress->setEnabled(true);
    RangeEndAddress->setEnabled(true);
    RepaintRangeArea();
}

void CNorvaneDlg::RepaintRangeArea()
{
    // The label's rectangle widened 30 pixels to the left and 40 upwards covers the whole
    // "Network Scan:" row, whose transparent labels need the background behind them.
    QRect area = RangeLabel->geometry();
    // setLeft and setTop move one edge and keep the opposite one, so the rectangle grows: a label
    // at (100, 200) sized 80 by 16 becomes (70, 160) sized 110 by 56.
    area.setLeft(area.left() - 30);
    area.setTop(area.top() - 40);
    repaint(area);
}

// An empty result from endAfterStartChange leaves the end address as it is.
void CNorvaneDlg::OnStartAddressChanged()
{
    if (auto end = endAfterStartChange(RangeStartAddress->address(), RangeEndAddress->address())) {
        RangeEndAddress->setAddress(*end);
    }
}

bool CNorvaneDlg::ValidateManualRange(std::uint32_t start, std::uint32_t end)
{
    const RangeRefusal refusal = checkManualRange(start, end);
    if (refusal == RangeRefusal::None) {
        return true;
    }
    m_services.messages->showError(this, QString::fromUtf8(refusalMessage(refusal)));
    return false;
}

void CNorvaneDlg::SaveSettings()
{
    saveRange(*m_services.settings, AutomaticRadio->isChecked(),
              RangeStartAddress->text().toStdString(), RangeEndAddress->text().toStdString());
}

void CNorvaneDlg::LoadSettings()
{
    const SavedRange saved = loadSavedRange(*m_services.settings);
    // An unset automatic keeps the mode that ChooseStartupRange picked. The mode is applied before
    // the texts because OnAutomatic writes both address fields and would overwrite them.
    if (saved.automatic) {
        if (*saved.automatic) {
            AutomaticRadio->setChecked(true);
            OnAutomatic();
        } else {
            ManualRadio->setChecked(true);
            OnManual();
        }
    }
    if (saved.startText) {
        RangeStartAddress->setText(QString::fromStdString(*saved.startText));
    }
    if (saved.endText) {
        RangeEndAddress->setText(QString::fromStdString(*saved.endText));
    }
}

} // namespace trellion
