// Range mode, the manual range check and the persisted range of the main window.
#include "ui/main_window.h"

#include "scan/local_network.h"
#include "scan/scan_range.h"
#include "ui/controls/address_field.h"

#include <QLabel>
#include <QRadioButton>

namespace trellion::ui {

// Picks the first mode: Automatic if a local range start is known, otherwise Manual. The mode's
// handler is called outright because setChecked emits toggled but not clicked.
void MainWindow::chooseStartupRange()
{
    if (!m_local.autoRangeStart.empty()) {
        AutomaticRadio->setChecked(true);
        OnAutomatic();
    } else {
        // The defaults must be filled in here, as OnManual only enables the fields.
        RangeStartAddress->setAddress(scan::DefaultManualStart);
        RangeEndAddress->setAddress(scan::DefaultManualEnd);
        ManualRadio->setChecked(true);
        OnManual();
    }
}

// The fields are filled even though they are disabled: a run and SaveSettings both read the range
// from them, whatever the mode.
void MainWindow::OnAutomatic()
{
    RangeStartAddress->setEnabled(false);
    RangeEndAddress->setEnabled(false);
    RangeStartAddress->setAddress(scan::ipv4FromText(m_local.autoRangeStart));
    RangeEndAddress->setAddress(scan::ipv4FromText(m_local.autoRangeEnd));
    RepaintRangeArea();
}

// The addresses stay as they are, so after Automatic the user edits on from the local range.
void MainWindow::OnManual()
{
    RangeStartAddress->setEnabled(true);
    RangeEndAddress->setEnabled(true);
    RepaintRangeArea();
}

void MainWindow::RepaintRangeArea()
{
    // The label's rectangle widened 30 pixels to the left and 40 upwards covers the whole
    // "Network Scan:" row, whose transparent labels need the background behind them.
    QRect area = RangeLabel->geometry();
    // setLeft and setTop move one edge and leave the opposite one: a 100 by 20 label at (40, 60)
    // gives a 130 by 60 area at (10, 20).
    area.setLeft(area.left() - 30);
    area.setTop(area.top() - 40);
    repaint(area);
}

void MainWindow::OnStartAddressChanged()
{
    if (auto end =
            scan::endAfterStartChange(RangeStartAddress->address(), RangeEndAddress->address())) {
        // Without a value the end address stays as it is.
        RangeEndAddress->setAddress(*end);
    }
}

// OnStartStop asks this in Manual mode only; on false it neither saves the range nor starts a run.
bool MainWindow::ValidateManualRange(std::uint32_t start, std::uint32_t end)
{
    const scan::RangeRefusal refusal = scan::checkManualRange(start, end);
    if (refusal == scan::RangeRefusal::None) {
        return true;
    }
    m_services.messages->showError(this, QString::fromUtf8(scan::refusalMessage(refusal)));
    return false;
}

void MainWindow::SaveSettings()
{
    scan::saveRange(*m_services.settings, AutomaticRadio->isChecked(),
                    RangeStartAddress->text().toStdString(), RangeEndAddress->text().toStdString());
}

void MainWindow::LoadSettings()
{
    // The mode goes first because OnAutomatic overwrites both fields and would wipe out the saved
    // texts. A value that was not saved leaves its control alone.
    const scan::SavedRange saved = scan::loadSavedRange(*m_services.settings);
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

} // namespace trellion::ui
