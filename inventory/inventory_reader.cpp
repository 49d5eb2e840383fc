/*
 * Reads the device store on the reader's thread and sends the results out as signals. A reading
 * builds a fresh Inventory: openStore supplies the store, readInto fills the inventory, and read
 * sends it, followed by the presence when the status is Ready. Polling compares the store's change
 * stamp with the one kept from the last reading, so an unchanged store costs no full reading.
 * Labels and forgettings go through a second store object opened for changing, and then a reading
 * shows their effect.
 */
#include "inventory/inventory_reader.h"

#include <QDateTime>
#include <QTimer>
#include <algorithm>

namespace trellion::inventory {
namespace {

constexpr char NoSweepYet[] =
    "No sweep has been recorded yet. Press Start Scan in the main window, or run "
    "trellion-scan, and the devices it finds are listed here.";

// Local midnight days - 1 days before today's: where the presence's span begins.
devices::Time spanStart(devices::Time now, int days)
{
    // Today counts as one of the days: with days 7 on 10 May the span starts on 4 May. startOfDay
    // gives the first moment that exists on that date, which need not be 00:00 where a clock
    // change skips midnight.
    const QDate first =
        QDateTime::fromSecsSinceEpoch(now).toLocalTime().date().addDays(-(days - 1));
    return first.startOfDay().toSecsSinceEpoch();
}

} // namespace

InventoryReader::InventoryReader(ReaderSettings settings, std::shared_ptr<std::atomic<bool>> stop)
    : m_settings(std::move(settings)), m_stop(std::move(stop))
{
    // The waits hold a bare pointer to the flag; m_stop shares its ownership, so the flag lives at
    // least as long as this reader.
    m_settings.waits.stop = m_stop.get();
    if (!m_settings.now) {
        m_settings.now = [] {
            return QDateTime::currentSecsSinceEpoch();
        };
    }
}

InventoryReader::~InventoryReader() = default;

// Keeps one store open between readings. It is dropped and opened anew when it was replaced or
// lost. On nullptr the inventory already holds the status and the message to show, so callers just
// return.
devices::DeviceStore* InventoryReader::openStore(Inventory& inventory)
{
    if (m_store && (m_store->replaced() || m_store->lost())) {
        m_store.reset();
    }
    if (m_store) {
        return m_store.get();
    }
    auto opened = devices::DeviceStore::openExisting(m_settings.location,
                                                     devices::StoreAccess::Read, m_settings.waits);
    // The opening has three outcomes: an error, nothing there (monostate), or the store. The first
    // two leave m_store empty, which makes poll try again.
    if (const auto* failed = std::get_if<devices::StoreError>(&opened)) {
        inventory.status = Inventory::Status::Failed;
        inventory.message = failed->message;
        return nullptr;
    }
    if (std::holds_alternative<std::monostate>(opened)) {
        inventory.status = Inventory::Status::NoStore;
        inventory.message = NoSweepYet;
        return nullptr;
    }
    m_store = std::get<std::unique_ptr<devices::DeviceStore>>(std::move(opened));
    return m_store.get();
}

// Fills the inventory from the store and sets networkId to the network it was read for, 0 meaning
// every network; read uses the same id for the presence. The first error ends the reading through
// fail.
void InventoryReader::readInto(Inventory& inventory, std::int64_t& networkId)
{
    devices::DeviceStore* store = openStore(inventory);
    if (store == nullptr) {
        return;
    }
    // Devices and events already read are dropped, so a failed reading never shows half a list.
    // Resetting m_store leaves the local store pointer dangling, so every caller must return at
    // once.
    const auto fail = [&](const devices::StoreError& error) {
        inventory.status = Inventory::Status::Failed;
        inventory.message = error.message;
        inventory.devices.clear();
        inventory.events.clear();
        m_store.reset(); // opened again at the next reading
    };
    // Before the reading, so that a change made while it runs shows at the next poll.
    auto stamp = store->changeStamp();
    if (const auto* error = std::get_if<devices::StoreError>(&stamp)) {
        return fail(*error);
    }
    m_stamp = std::get<std::string>(stamp);
    if (inventory.allNetworks) {
        auto networks = store->networks();
        if (const auto* error = std::get_if<devices::StoreError>(&networks)) {
            return fail(*error);
        }
        inventory.networks = std::get<std::vector<devices::Network>>(std::move(networks));
        networkId = 0;
    } else {
        auto network = store->latestNetwork(m_settings.subnet);
        if (const auto* error = std::get_if<devices::StoreError>(&network)) {
            return fail(*error);
        }
        const auto& found = std::get<std::optional<devices::Network>>(network);
        // The store stays open and m_stamp is already set, so a first sweep recorded later is
        // noticed by poll as a changed stamp.
        if (!found) {
            inventory.status = Inventory::Status::NoNetwork;
            inventory.message =
                "No sweep of " + (m_settings.subnet.empty() ? "this network" : m_settings.subnet) +
                " has been recorded yet. Press Start Scan in the main window to make one, or "
                "tick All networks to list every network the store knows.";
            return;
        }
        inventory.networks = {*found};
        networkId = found->id;
    }
    auto devices = store->devices(networkId);
    if (const auto* error = std::get_if<devices::StoreError>(&devices)) {
        return fail(*error);
    }
    inventory.devices = std::get<std::vector<devices::Device>>(std::move(devices));
    const devices::Time since = spanStart(m_settings.now(), m_settings.presenceDays);
    auto events = store->events(since, networkId);
    if (const auto* error = std::get_if<devices::StoreError>(&events)) {
        return fail(*error);
    }
    inventory.events = std::get<std::vector<devices::DeviceEvent>>(std::move(events));
    std::reverse(inventory.events.begin(), inventory.events.end());
    // Comes last because it needs both the devices and the networks filled in above.
    inventory.states = statesOf(inventory.devices, inventory.networks);
}

// Makes one reading and sends it, whatever its status. The status and message are remembered so
// that poll can tell a new problem from one already shown.
void InventoryReader::read()
{
    // Atomic, since reads() may be called from another thread while this one counts.
    ++m_reads;
    auto inventory = std::make_shared<Inventory>();
    inventory->generation = ++m_generation;
    inventory->allNetworks = m_allNetworks;
    std::int64_t networkId = 0;
    readInto(*inventory, networkId);
    m_lastStatus = inventory->status;
    m_lastMessage = inventory->message;
    const bool ready = inventory->status == Inventory::Status::Ready;
    Q_EMIT inventoryRead(inventory);
    if (!ready || !m_store) {
        return;
    }
    // At least seven days are read, because the presence column draws 7 * 24 hours: a setting of 3
    // still gives 168 hours, and 30 gives 720.
    const int days = std::max(m_settings.presenceDays, 7);
    auto presence = m_store->presence(spanStart(m_settings.now(), days), days * 24, networkId);
    // A presence that could not be read sends no signal, and the inventory already sent stands
    // without it. The generation tells the receiver which inventory the presence belongs to.
    if (auto* read = std::get_if<devices::Presence>(&presence)) {
        Q_EMIT presenceRead(std::make_shared<const devices::Presence>(std::move(*read)),
                            inventory->generation);
    }
}

void InventoryReader::poll()
{
    if (!m_store) {
        // A store that could not be read, or none yet: look again, and tell only news.
        Inventory probe;
        // Silent only while the store still cannot be opened for the same reason. When it opens,
        // openStore has already kept it in m_store, and the read below uses it.
        if (openStore(probe) == nullptr && probe.status == m_lastStatus &&
            probe.message == m_lastMessage) {
            return;
        }
        read();
        return;
    }
    if (m_store->replaced() || m_store->lost()) {
        read();
        return;
    }
    const auto stamp = m_store->changeStamp();
    const auto* text = std::get_if<std::string>(&stamp);
    // A stamp that cannot be read counts as a change: the reading then meets the error itself and
    // reports it. m_stamp is renewed by readInto, not here.
    if (text == nullptr || *text != m_stamp) {
        read();
    }
}

void InventoryReader::startPolling(int milliseconds)
{
    // Made on the first call rather than in the constructor, so that the timer belongs to the
    // thread that starts it. A later call restarts the same timer with the new interval.
    if (m_timer == nullptr) {
        m_timer = new QTimer(this);
        connect(m_timer, &QTimer::timeout, this, &InventoryReader::poll);
    }
    m_timer->start(milliseconds);
}

void InventoryReader::setAllNetworks(bool all)
{
    m_allNetworks = all;
    read();
}

// Runs apply on a store opened for changing, apart from the read-only m_store. An unreadable MAC,
// a missing store and a change that touched nothing (apply returns 0) all give problemIfNone. The
// outcome is sent before the new reading, and that reading is made even when the change failed.
void InventoryReader::change(const QString& mac, const QString& problemIfNone,
                             const std::function<std::variant<int, devices::StoreError>(
                                 devices::DeviceStore&, const scan::MacAddress&)>& apply)
{
    const auto bytes = scan::parseMac(mac.toStdString());
    QString problem;
    auto opened = devices::DeviceStore::openExisting(
        m_settings.location, devices::StoreAccess::Change, m_settings.waits);
    if (const auto* failed = std::get_if<devices::StoreError>(&opened)) {
        problem = QString::fromStdString(failed->message);
    } else if (std::holds_alternative<std::monostate>(opened) || !bytes) {
        // This branch also catches an unparsed MAC, so bytes can be dereferenced in the next one.
        problem = problemIfNone;
    } else {
        auto done = apply(*std::get<std::unique_ptr<devices::DeviceStore>>(opened), *bytes);
        if (const auto* refused = std::get_if<devices::StoreError>(&done)) {
            problem = QString::fromStdString(refused->message);
        } else if (std::get<int>(done) == 0) {
            problem = problemIfNone;
        }
    }
    Q_EMIT changeFinished(problem, mac);
    read();
}

void InventoryReader::label(const QString& mac, const QString& text)
{
    change(mac, QStringLiteral("The device %1 is no longer in the device store.").arg(mac),
           [text](devices::DeviceStore& store, const scan::MacAddress& bytes) {
               // Blanks around the text are not stored: "  Printer " becomes "Printer", and blanks
               // alone become an empty label.
               return store.label(bytes, text.trimmed().toStdString());
           });
}

void InventoryReader::forget(const QString& mac)
{
    change(mac, QStringLiteral("The device %1 is no longer in the device store.").arg(mac),
           [](devices::DeviceStore& store, const scan::MacAddress& bytes) {
               return store.forget(bytes);
           });
}

} // namespace trellion::inventory
