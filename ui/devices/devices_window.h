#pragma once

#include "inventory/inventory_reader.h"

#include <QWidget>
#include <memory>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeView;

namespace trellion::inventory {
class InventoryFilter;
class InventoryModel;
class StoreWatch;
} // namespace trellion::inventory

namespace trellion::ui {

class EventsPane;
class MessagePresenter;
class MonthPresenceView;
class SaveDialog;

struct DevicesWindowSettings
{
    inventory::ReaderSettings reader;
    MessagePresenter* messages = nullptr;
    SaveDialog* saveDialog = nullptr;
};

// The Devices window: every device the store knows on this machine's network (or on every
// network), its state, names and times, its last week as a strip of hours, the selected
// device's last 30 days, the network's events; a label, forgetting and the CSV export. It
// reads through a StoreWatch, so the store is read on another thread and the list follows it
// while it is open. A store that cannot be read shows its sentence here and nowhere else.
class DevicesWindow final : public QWidget
{
    Q_OBJECT
public:
    explicit DevicesWindow(DevicesWindowSettings settings, QWidget* parent = nullptr);
    ~DevicesWindow() override;

    QLineEdit* filterField() const { return m_filter; }
    QCheckBox* allNetworksBox() const { return m_allNetworks; }
    QTreeView* list() const { return m_list; }
    QLabel* statusLabel() const { return m_status; }
    QPushButton* labelButton() const { return m_label; }
    QPushButton* forgetButton() const { return m_forget; }
    QPushButton* exportButton() const { return m_export; }
    MonthPresenceView* monthView() const { return m_month; }
    EventsPane* eventsPane() const { return m_events; }
    inventory::InventoryModel* model() const { return m_model; }
    inventory::InventoryFilter* filter() const { return m_proxy; }
    inventory::StoreWatch* watch() const { return m_watch.get(); }
    // How many inventories have arrived; tests wait for the next one.
    int readingsShown() const { return m_readingsShown; }
    // The MAC of the selected device, or empty.
    QString selectedMac() const;
    // Selects the device with this MAC (clearing the filter when it hides it).
    bool selectDevice(const QString& mac);

    void askLabel();
    void askForget();
    void exportCsv();

private:
    void showInventory(std::shared_ptr<const inventory::Inventory> inventory);
    void showPresence(std::shared_ptr<const devices::Presence> presence, quint64 generation);
    void onChangeFinished(const QString& problem);
    void showSelected();
    void updateStatus();
    const devices::Device* selectedDevice() const;

    DevicesWindowSettings m_settings;
    inventory::InventoryModel* m_model;
    inventory::InventoryFilter* m_proxy;
    QLineEdit* m_filter;
    QCheckBox* m_allNetworks;
    QPushButton* m_label;
    QPushButton* m_forget;
    QPushButton* m_export;
    QLabel* m_status;
    QTreeView* m_list;
    MonthPresenceView* m_month;
    EventsPane* m_events;
    std::unique_ptr<inventory::StoreWatch> m_watch;
    int m_readingsShown = 0;
    std::int64_t m_selectedId = 0;
};

} // namespace trellion::ui
