// The device store as the window's user meets it: labels given from the results list, and
// the one message when the store cannot be used.
#include "ui/main_window.h"

#include "devices/device_store.h"

#include <QInputDialog>

using namespace Qt::StringLiterals;

namespace trellion::ui {

void MainWindow::tellStoreProblem(const QString& text)
{
    if (m_storeProblemTold) {
        return;
    }
    m_storeProblemTold = true;
    m_services.messages->showError(this, text + u" Sweeps are still shown, but not recorded."_s);
}

void MainWindow::nameDevice(scan::Ipv4 address)
{
    if (!m_services.recording || m_services.recording->storePath.empty()) {
        return;
    }
    int position = m_results.positionOf(address);
    if (position < 0) {
        return;
    }
    const std::optional<std::string> mac = devices::canonicalMac(m_results.row(position).mac);
    if (!mac) {
        return;
    }
    const std::optional<std::string>& current = m_results.row(position).facts.label;
    bool accepted = false;
    const QString text =
        QInputDialog::getText(
            this, u"Name this device"_s,
            u"Label of %1 (%2); empty removes it:"_s.arg(
                QString::fromStdString(scan::ipv4ToText(address)), QString::fromStdString(*mac)),
            QLineEdit::Normal, QString::fromStdString(current.value_or("")), &accepted)
            .trimmed();
    if (!accepted) {
        return;
    }
    auto opened = devices::DeviceStore::open(m_services.recording->storePath);
    if (const auto* failed = std::get_if<devices::StoreError>(&opened)) {
        m_services.messages->showError(this, QString::fromStdString(failed->message));
        return;
    }
    auto labelled =
        std::get<std::unique_ptr<devices::DeviceStore>>(opened)->label(*mac, text.toStdString());
    if (const auto* failed = std::get_if<devices::StoreError>(&labelled)) {
        m_services.messages->showError(this, QString::fromStdString(failed->message));
        return;
    }
    if (std::get<int>(labelled) == 0) {
        m_services.messages->showInformation(
            this, u"The device %1 is not in the device store yet: it can be named once a "
                  u"finished sweep has recorded it."_s.arg(QString::fromStdString(*mac)));
        return;
    }
    // The rows may have changed while the dialog was open.
    position = m_results.positionOf(address);
    if (position < 0 || devices::canonicalMac(m_results.row(position).mac) != mac) {
        return;
    }
    results::HostFacts facts = m_results.row(position).facts;
    facts.label = text.isEmpty() ? std::nullopt : std::optional(text.toStdString());
    m_results.setFacts(address, std::move(facts));
}

} // namespace trellion::ui
