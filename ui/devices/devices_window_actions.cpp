// The Devices window's actions: a label (DeviceStore::label, as "Name this device…" in the main
// window), forgetting after a confirmation that says what goes, and the CSV export with the
// columns and bytes of trellion-scan devices -f csv.
#include "inventory/devices_csv.h"
#include "inventory/inventory_filter.h"
#include "inventory/inventory_model.h"
#include "inventory/store_watch.h"
#include "platform/file_replacement.h"
#include "ui/devices/devices_window.h"
#include "ui/platform/message_presenter.h"
#include "ui/platform/save_dialog.h"

#include <QAbstractButton>
#include <QInputDialog>
#include <QItemSelectionModel>
#include <QMessageBox>
#include <QTreeView>

using namespace Qt::StringLiterals;

namespace trellion::ui {

// Both entry points for changing a device start from the selected row and do nothing without one.
// Here the trimmed text is handed to m_watch even when it is empty, because the prompt offers an
// empty entry as the way to remove the label.
void DevicesWindow::askLabel()
{
    const QString mac = selectedMac();
    if (mac.isEmpty()) {
        return;
    }
    const devices::Device* device = selectedDevice();
    const QString address = QString::fromStdString(scan::ipv4ToText(device->lastAddress));
    bool accepted = false;
    const QString text =
        QInputDialog::getText(
            this, u"Name this device"_s, u"Label of %1 (%2); empty removes it:"_s.arg(address, mac),
            QLineEdit::Normal, QString::fromStdString(device->label.value_or("")), &accepted)
            .trimmed();
    // Cancel makes getText return an empty string too, so the flag has to decide and not the text.
    // Testing the text instead would turn Cancel into a removal of the label.
    if (accepted) {
        m_watch->label(mac, text);
    }
}

void DevicesWindow::askForget()
{
    const QString mac = selectedMac();
    if (mac.isEmpty()) {
        return;
    }
    // The current index belongs to the proxy, while m_model counts its own rows. Without
    // mapToSource, a sorted or filtered list could put another device's name into the question.
    const QModelIndex source = m_proxy->mapToSource(m_list->selectionModel()->currentIndex());
    const QString name =
        m_model->index(source.row(), static_cast<int>(inventory::InventoryColumn::Name))
            .data()
            .toString();
    // A device without a name is asked about by its MAC alone, which avoids an empty name before
    // the brackets.
    const QString who = name.isEmpty() ? mac : u"%1 (%2)"_s.arg(name, mac);
    QMessageBox ask(QMessageBox::Question, u"Forget this device"_s,
                    u"Forget %1?\n\nThis removes the device with this MAC from every network "
                    u"the device store knows, with its label, its sightings and its events. A "
                    u"later sweep that finds it records it as a new device."_s.arg(who),
                    QMessageBox::Yes | QMessageBox::No, this);
    // Only the captions change. The buttons remain the standard Yes and No, so the comparison with
    // exec's result below still holds.
    ask.button(QMessageBox::Yes)->setText(u"&Forget"_s);
    ask.button(QMessageBox::No)->setText(u"&Keep"_s);
    // Forgetting has to be chosen deliberately: pressing Enter straight away keeps the device.
    ask.setDefaultButton(QMessageBox::No);
    if (ask.exec() == QMessageBox::Yes) {
        m_watch->forget(mac);
    }
}

// An empty problem shows nothing. The presenter is optional in the settings, hence the null check
// before it is used.
void DevicesWindow::onChangeFinished(const QString& problem)
{
    if (!problem.isEmpty() && m_settings.messages != nullptr) {
        m_settings.messages->showError(this, problem);
    }
}

// Exports the model's inventory and not the proxy's rows, so devices hidden by the filter are
// written as well. Nothing happens unless the inventory is Ready and a save dialog was supplied.
void DevicesWindow::exportCsv()
{
    const inventory::Inventory* shown = m_model->inventory();
    if (shown == nullptr || shown->status != inventory::Inventory::Status::Ready ||
        m_settings.saveDialog == nullptr) {
        return;
    }
    // What was shown when the user asked, whatever arrives while the dialog is open.
    const std::shared_ptr<const inventory::Inventory> kept = [&] {
        // Copies the inventory itself, since the model's raw pointer would not keep it alive while
        // the dialog runs its event loop.
        auto copy = std::make_shared<inventory::Inventory>(*shown);
        return std::shared_ptr<const inventory::Inventory>(std::move(copy));
    }();
    const auto chosen =
        m_settings.saveDialog->askSaveFileName(this, "devices.csv", {"CSV Files (*.csv)"});
    if (!chosen) {
        return;
    }
    if (!platform::replaceFile(chosen->path,
                               [&kept] { return inventory::devicesCsv(kept->devices); })) {
        if (m_settings.messages != nullptr) {
            m_settings.messages->showError(this, u"The devices could not be saved to %1."_s.arg(
                                                     QString::fromStdString(chosen->path)));
        }
    }
}

} // namespace trellion::ui
