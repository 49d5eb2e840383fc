#pragma once

#include "devices/device_store.h"
#include "devices/presence.h"
#include "inventory/inventory.h"

#include <QObject>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <string>

class QTimer;

namespace trellion::inventory {

struct ReaderSettings
{
    std::string location;
    // This machine's network ("198.51.100.0/24"): the devices of the store's latest network of
    // it are listed; every network's with setAllNetworks.
    std::string subnet;
    devices::ServerWaits waits;
    // The presence read: this many days of hours, up to the end of today (local time).
    int presenceDays = 30;
    // The clock; tests fix it.
    std::function<devices::Time()> now;
};

// The Devices view's reads, on a thread of its own with a store object of its own (a server's
// bounded waits never hold up the window): the inventory, then its presence, read again when
// asked, when the store changed (poll: its change stamp), and after a label or forgetting.
// Every method runs on the reader's thread; the results leave as signals.
class InventoryReader final : public QObject
{
    Q_OBJECT
public:
    InventoryReader(ReaderSettings settings, std::shared_ptr<std::atomic<bool>> stop);
    ~InventoryReader() override;

    void read();
    // Reads again when the store changed since the last reading, or could not be read then.
    void poll();
    void startPolling(int milliseconds);
    void setAllNetworks(bool all);
    // DeviceStore::label and forget, through a store opened for changing, then a reading.
    void label(const QString& mac, const QString& text);
    void forget(const QString& mac);

    // How many readings were made (any thread): the view's painting and scrolling add none.
    int reads() const { return m_reads.load(); }

Q_SIGNALS:
    void inventoryRead(std::shared_ptr<const trellion::inventory::Inventory> inventory);
    void presenceRead(std::shared_ptr<const trellion::devices::Presence> presence,
                      quint64 generation);
    // A label or forgetting ended: empty when it worked, else the store's sentence.
    void changeFinished(QString problem, QString mac);

private:
    // The store, opened when it is not (empty: why not, in inventory's status and message).
    devices::DeviceStore* openStore(Inventory& inventory);
    void readInto(Inventory& inventory, std::int64_t& networkId);
    void change(const QString& mac, const QString& problemIfNone,
                const std::function<std::variant<int, devices::StoreError>(
                    devices::DeviceStore&, const scan::MacAddress&)>& apply);

    ReaderSettings m_settings;
    std::shared_ptr<std::atomic<bool>> m_stop;
    std::unique_ptr<devices::DeviceStore> m_store;
    std::string m_stamp;
    bool m_allNetworks = false;
    Inventory::Status m_lastStatus = Inventory::Status::Ready;
    std::string m_lastMessage;
    std::uint64_t m_generation = 0;
    std::atomic<int> m_reads{0};
    QTimer* m_timer = nullptr;
};

} // namespace trellion::inventory
