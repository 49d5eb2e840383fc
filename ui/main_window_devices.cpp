// The device store as the window's user meets it: labels given from the results list, the
// Devices window, the one message when the store cannot be used, and the one when its server
// cannot be reached.
#include "ui/main_window.h"

#include "devices/device_store.h"
#include "results/result_columns.h"
#include "ui/devices/devices_window.h"

#include <QAction>
#include <QInputDialog>
#include <QMenu>
#include <QShortcut>
#include <algorithm>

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

void MainWindow::tellSweepsKept(const QString& problem)
{
    if (m_sweepsKeptTold) {
        return;
    }
    m_sweepsKeptTold = true;
    QString text = problem;
    if (text.endsWith(u'.')) {
        text.chop(1);
    }
    m_services.messages->showError(
        this, text + u"; sweeps are kept on this machine and recorded there once it can be "
                     u"reached again."_s);
}

void MainWindow::setUpDevicesCommand()
{
    if (m_showDevicesAction == nullptr) {
        m_showDevicesAction = new QAction(u"Show All Devices…"_s, this);
        connect(m_showDevicesAction, &QAction::triggered, this, &MainWindow::showDevices);
        // A key of the window's own that moves no focus and changes no control.
        auto* key = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_D), this);
        connect(key, &QShortcut::activated, this, &MainWindow::showDevices);
        ResultsList->columnsMenu()->addSeparator();
        ResultsList->columnsMenu()->addAction(m_showDevicesAction);
    }
    CopyMenu->addAction(m_showDevicesAction);
}

void MainWindow::showDevices()
{
    if (!m_devicesWindow) {
        DevicesWindowSettings settings;
        settings.reader.location =
            m_services.recording && !m_services.recording->storeLocation.empty()
                ? m_services.recording->storeLocation
                : devices::storeLocation();
        const std::optional<scan::Ipv4> start = scan::parseIpv4(m_local.autoRangeStart);
        settings.reader.subnet = start ? devices::subnetOf(*start) : std::string();
        settings.messages = m_services.messages;
        settings.saveDialog = m_services.saveDialog;
        // A child of this dialog, which runs modal: a window of its own would get no input.
        m_devicesWindow = std::make_unique<DevicesWindow>(std::move(settings), this);
    }
    m_devicesWindow->show();
    m_devicesWindow->raise();
    m_devicesWindow->activateWindow();
}

bool MainWindow::canNameDevice(int position) const
{
    if (!m_services.recording || m_services.recording->storeLocation.empty() ||
        m_storeProblemTold || position < 0 || position >= m_results.rowCount()) {
        return false;
    }
    // A row gets its first sighting once its sweep is recorded; until then (a sweep still
    // running, or one the store did not take) its device may not be in the store.
    const results::HostRow& row = m_results.row(position);
    return row.facts.firstSeen.has_value() && scan::parseMac(row.mac).has_value();
}

void MainWindow::offerNameDevice()
{
    ResultsList->nameDeviceAction()->setEnabled(canNameDevice(ResultsList->firstSelectedItem()));
}

void MainWindow::nameDevice(scan::Ipv4 address)
{
    int position = m_results.positionOf(address);
    if (!canNameDevice(position)) {
        return;
    }
    const std::optional<scan::MacAddress> typed = scan::parseMac(m_results.row(position).mac);
    const std::optional<std::string> mac =
        typed ? std::optional(scan::macToText(*typed)) : std::nullopt;
    // The store is asked before the label is: a label typed for nothing would be lost.
    auto opened = devices::DeviceStore::openExisting(m_services.recording->storeLocation,
                                                     devices::StoreAccess::Change);
    if (const auto* failed = std::get_if<devices::StoreError>(&opened)) {
        m_services.messages->showError(this, QString::fromStdString(failed->message));
        return;
    }
    const QString notRecorded =
        u"The device %1 is not in the device store: it can be named once a finished sweep has "
        u"recorded it."_s.arg(QString::fromStdString(*mac));
    auto* store = std::get_if<std::unique_ptr<devices::DeviceStore>>(&opened);
    if (store == nullptr) {
        m_services.messages->showInformation(this, notRecorded);
        return;
    }
    const auto known = (*store)->devices(0);
    if (const auto* failed = std::get_if<devices::StoreError>(&known)) {
        m_services.messages->showError(this, QString::fromStdString(failed->message));
        return;
    }
    const auto& devices = std::get<std::vector<devices::Device>>(known);
    if (std::none_of(devices.begin(), devices.end(),
                     [&mac](const devices::Device& device) { return device.mac == *mac; })) {
        m_services.messages->showInformation(this, notRecorded);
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
    auto labelled = (*store)->label(*typed, text.toStdString());
    if (const auto* failed = std::get_if<devices::StoreError>(&labelled)) {
        m_services.messages->showError(this, QString::fromStdString(failed->message));
        return;
    }
    if (std::get<int>(labelled) == 0) {
        m_services.messages->showInformation(this, notRecorded);
        return;
    }
    // The rows may have changed while the dialog was open.
    position = m_results.positionOf(address);
    if (position < 0 || scan::parseMac(m_results.row(position).mac) != typed) {
        return;
    }
    results::HostFacts facts = m_results.row(position).facts;
    facts.label = text.isEmpty() ? std::nullopt : std::optional(text.toStdString());
    m_results.setFacts(address, std::move(facts));
    // The Label column shows what changed, in view, and stays shown as the user's choice.
    const bool wasShown = ResultsList->isColumnShown(results::ColumnKind::Label);
    ResultsList->revealColumn(results::ColumnKind::Label);
    if (!wasShown) {
        onShownColumnsChanged();
    }
}

} // namespace trellion::ui
