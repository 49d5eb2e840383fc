#pragma once

#include "devices/presence.h"
#include "inventory/inventory.h"

#include <QAbstractTableModel>
#include <QByteArray>
#include <QString>
#include <memory>
#include <vector>

namespace trellion::inventory {

// The Devices view's columns, in their order.
enum class InventoryColumn
{
    State,
    Name,
    Address,
    Mac,
    Vendor,
    FirstSeen,
    LastSeen,
    Presence, // the last WeekHours hours, drawn by the view's delegate
    Network,  // shown with every network
    Sensor,   // likewise
};
inline constexpr int InventoryColumnCount = 10;

// The store's devices as a table: one row per device, its cells made once when the inventory
// arrives, so that painting, sorting and filtering never read the store. The presence column
// fills in when the presence read after the rows arrives.
class InventoryModel final : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Role
    {
        SortRole = Qt::UserRole + 1, // the value a column sorts by: a number for dates,
                                     // addresses and states, the text otherwise
        FilterRole,                  // every text of the row, lower-case, for the filter
        HoursRole,                   // the presence column: HourState bytes, oldest first
        DeviceIdRole,
        MacRole, // the MAC's text, "02-00-C6-33-64-07"
    };
    // The presence column's span: seven days of hours, ending with the presence's last hour.
    static constexpr int WeekHours = 7 * 24;

    explicit InventoryModel(QObject* parent = nullptr);

    // Shows this inventory; rows, texts and order follow it, the presence column is empty until
    // setPresence gives the one read with it.
    void setInventory(std::shared_ptr<const Inventory> inventory);
    void setPresence(std::shared_ptr<const devices::Presence> presence, std::uint64_t generation);
    const Inventory* inventory() const { return m_inventory.get(); }
    const devices::Presence* presence() const { return m_presence.get(); }
    // The row's device (valid while the inventory is).
    const devices::Device& device(int row) const;
    // The row of the device with this id, or -1.
    int rowOfDevice(std::int64_t deviceId) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    // A date as the view shows it: local time, "2024-05-01 14:02".
    static QString dateText(devices::Time time);

private:
    struct Row
    {
        QString cells[InventoryColumnCount];
        QString haystack;
        QByteArray hours;
    };
    void fillHours();

    std::shared_ptr<const Inventory> m_inventory;
    std::shared_ptr<const devices::Presence> m_presence;
    std::vector<Row> m_rows;
};

} // namespace trellion::inventory
