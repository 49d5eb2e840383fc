// The device store's opening on either backend, and what it reads and changes outside a
// recording (devices/sweep_recording.cpp records), written once against StoreConnection.
#include "devices/device_store.h"

#include "devices/server_store.h"
#include "devices/sqlite_store_file.h"
#include "devices/store_errors.h"
#include "devices/write_transaction.h"

#include <unistd.h>

namespace trellion::devices {

// Takes over the connection and the descriptor, which the destructor closes. The handle is only
// borrowed from the connection and must not be closed here. The connection must not be null, as
// the methods use it unchecked.
DeviceStore::DeviceStore(std::unique_ptr<StoreConnection> connection, sqlite3* handle,
                         int descriptor, std::string location)
    : m_connection(std::move(connection)), m_handle(handle), m_descriptor(descriptor),
      m_location(std::move(location))
{}

DeviceStore::~DeviceStore()
{
    // The connection goes before the descriptor: closing any descriptor of a file drops the POSIX
    // locks the process holds on it, which would take SQLite's locks from under a connection still
    // open.
    m_connection.reset();
    if (m_descriptor >= 0) {
        ::close(m_descriptor);
    }
}

bool DeviceStore::replaced() const
{
    // The descriptor is tested first, so that a server's location (descriptor -1) is never looked
    // up as a file path.
    return m_descriptor >= 0 && fileReplaced(m_descriptor, m_location);
}

bool DeviceStore::lost() const
{
    return m_connection->lost();
}

// The same opening as openExisting, with the one access that may make a missing store, and so with
// no "nothing" among its answers.
std::variant<std::unique_ptr<DeviceStore>, StoreError>
DeviceStore::open(const std::string& location, const ServerWaits& waits)
{
    auto opened = openExisting(location, StoreAccess::Record, waits);
    if (auto* error = std::get_if<StoreError>(&opened)) {
        return *error;
    }
    // With Record a missing store is made, so only the store is expected here; std::get would
    // throw std::bad_variant_access on a monostate.
    return std::get<std::unique_ptr<DeviceStore>>(std::move(opened));
}

// The form of the location alone picks the backend. Both branches then go the same way: an error
// is passed on, "nothing" stays nothing, and an open connection is wrapped in a DeviceStore. The
// waits matter to a server only.
std::variant<std::unique_ptr<DeviceStore>, StoreError, std::monostate>
DeviceStore::openExisting(const std::string& location, StoreAccess access, const ServerWaits& waits)
{
    if (isServerLocation(location)) {
        std::int64_t schemaFound = 0;
        auto opened = openServerStore(location, access, waits, schemaFound);
        if (auto* error = std::get_if<StoreError>(&opened)) {
            return *error;
        }
        if (std::holds_alternative<std::monostate>(opened)) {
            return std::monostate{};
        }
        // The constructor is private, out of std::make_unique's reach, hence the plain new. A
        // server store has no SQLite handle and no descriptor.
        std::unique_ptr<DeviceStore> store(new DeviceStore(
            std::get<std::unique_ptr<StoreConnection>>(std::move(opened)), nullptr, -1, location));
        store->m_schemaFound = schemaFound;
        return store;
    }
    auto opened = openStoreFile(location, access);
    if (auto* error = std::get_if<StoreError>(&opened)) {
        return *error;
    }
    if (std::holds_alternative<std::monostate>(opened)) {
        return std::monostate{};
    }
    OpenedStoreFile& file = std::get<OpenedStoreFile>(opened);
    // Read before the connection is moved from: the order in which constructor arguments are
    // evaluated is not fixed, so asking for the handle inside the call could meet an emptied
    // pointer.
    sqlite3* handle = file.connection->handle();
    std::unique_ptr<DeviceStore> store(
        new DeviceStore(std::move(file.connection), handle, file.descriptor, location));
    store->m_schemaFound = file.schemaFound;
    return store;
}

std::variant<std::optional<Network>, StoreError>
DeviceStore::latestNetwork(const std::string& subnet)
{
    // The columns stand in the order of Network's fields, which are filled by position below.
    // substr keeps any one text to 1000 characters, whatever the row holds.
    const auto query =
        m_connection->prepare("SELECT id, substr(subnet, 1, 1000), substr(gateway_mac, 1, 1000), "
                              "first_seen, last_seen FROM networks WHERE subnet = :subnet ORDER BY "
                              "last_seen DESC, id DESC");
    query->bind(":subnet", subnet);
    // One step is enough: the order puts the latest seen network first, and the higher id first
    // among equals.
    const Step result = query->step();
    // Done before any row means that the subnet is unknown, which is an answer and not an error.
    if (result == Step::Done) {
        return std::optional<Network>();
    }
    if (result != Step::Row) {
        return m_connection->failure(m_location);
    }
    return std::optional<Network>(Network{query->integer(0), query->text(1), query->optionalText(2),
                                          query->integer(3), query->integer(4)});
}

std::variant<std::vector<Network>, StoreError> DeviceStore::networks()
{
    const auto query =
        m_connection->prepare("SELECT id, substr(subnet, 1, 1000), substr(gateway_mac, 1, 1000), "
                              "first_seen, last_seen FROM networks ORDER BY id");
    std::vector<Network> networks;
    Step result = Step::Row;
    while ((result = query->step()) == Step::Row) {
        networks.push_back(Network{query->integer(0), query->text(1), query->optionalText(2),
                                   query->integer(3), query->integer(4)});
    }
    // The loop ends on Done or on a failure; a list cut short by a failure is not handed out as if
    // it were whole.
    if (result != Step::Done) {
        return m_connection->failure(m_location);
    }
    return networks;
}

std::variant<std::vector<Device>, StoreError> DeviceStore::devices(std::int64_t networkId)
{
    // With :network = 0 the first half of the condition holds for every row, so the filter falls
    // away. The subquery finds the sensor of the latest sweep that still has a sighting of the
    // device, and gives NULL when none has.
    const auto query =
        m_connection->prepare(std::string("SELECT ") + DeviceColumns +
                              ", (SELECT substr(w.sensor, 1, 1000) FROM sightings g"
                              " JOIN sweeps w ON w.id = g.sweep_id WHERE g.device_id = d.id"
                              " ORDER BY w.started DESC, w.id DESC LIMIT 1)"
                              " FROM devices d JOIN networks n ON n.id = d.network_id"
                              " WHERE :network = 0 OR d.network_id = :network"
                              " ORDER BY d.network_id, d.last_address, d.mac");
    query->bind(":network", networkId);
    std::vector<Device> devices;
    // The count only sizes the vector. If it gives no row, the list simply grows as it is read.
    const auto count =
        m_connection->prepare("SELECT COUNT(*) FROM devices WHERE :network = 0 OR network_id = "
                              ":network");
    count->bind(":network", networkId);
    if (count->step() == Step::Row) {
        devices.reserve(static_cast<std::size_t>(count->integer(0)));
    }
    Step result = Step::Row;
    while ((result = query->step()) == Step::Row) {
        devices.push_back(readDevice(*query));
        // Columns count from 0, so the subquery's column, which follows the DeviceColumnCount
        // columns of DeviceColumns, has that very index.
        devices.back().sensor = query->optionalText(DeviceColumnCount).value_or("");
    }
    if (result != Step::Done) {
        return m_connection->failure(m_location);
    }
    return devices;
}

std::variant<std::vector<DeviceEvent>, StoreError> DeviceStore::events(Time since,
                                                                       std::int64_t networkId)
{
    // sweeps is a LEFT JOIN because an event may have no sweep_id, or one whose sweep is gone (the
    // column has no foreign key); a plain JOIN would lose such events. The id settles the order of
    // events with the same time.
    const auto query = m_connection->prepare(
        "SELECT e.id, e.time, e.network_id, substr(n.subnet, 1, 1000), "
        "e.kind, substr(d.mac, 1, 1000), e.address, "
        "substr(e.previous, 1, 1000), substr(d.label, 1, 1000), "
        "substr(d.dns_name, 1, 1000), substr(d.mdns_name, 1, 1000), "
        "substr(d.netbios_name, 1, 1000), substr(d.vendor, 1, 1000), substr(w.sensor, 1, 1000)"
        " FROM events e JOIN devices d ON d.id = e.device_id"
        " JOIN networks n ON n.id = e.network_id LEFT JOIN sweeps w ON w.id = e.sweep_id"
        " WHERE e.time >= :since AND (:network = 0 OR e.network_id = :network)"
        " ORDER BY e.time, e.id");
    query->bind(":since", since).bind(":network", networkId);
    std::vector<DeviceEvent> events;
    Step result = Step::Row;
    while ((result = query->step()) == Step::Row) {
        DeviceEvent event;
        event.id = query->integer(0);
        event.time = query->integer(1);
        event.networkId = query->integer(2);
        event.subnet = query->text(3);
        // A kind with no known key is read as New rather than failing the whole list.
        event.kind = eventKindNamed(query->text(4)).value_or(EventKind::New);
        event.mac = query->text(5);
        event.address = static_cast<scan::Ipv4>(query->integer(6));
        event.previous = query->optionalText(7);
        event.label = query->optionalText(8);
        event.names = {query->optionalText(9), query->optionalText(10), query->optionalText(11)};
        event.vendor = query->optionalText(12);
        event.sensor = query->optionalText(13).value_or("");
        events.push_back(std::move(event));
    }
    if (result != Step::Done) {
        return m_connection->failure(m_location);
    }
    return events;
}

// A MAC has one row per network, so the count can be above 1; it is 0 when no device has it.
std::variant<int, StoreError> DeviceStore::label(const scan::MacAddress& mac,
                                                 const std::string& text)
{
    return changeDevices("UPDATE devices SET label = :label WHERE mac = :mac RETURNING id",
                         [&](SqlStatement& update) {
                             // Empty text is bound as NULL, so that the device has no label rather
                             // than an empty one. The MAC is bound as macToText writes it, the
                             // form answeringHosts gives too.
                             update
                                 .bind(":label", text.empty() ? std::optional<std::string>() : text)
                                 .bind(":mac", scan::macToText(mac));
                         });
}

std::variant<int, StoreError> DeviceStore::forget(const scan::MacAddress& mac)
{
    // Sightings, daily sightings and events go with the device (ON DELETE CASCADE).
    return changeDevices("DELETE FROM devices WHERE mac = :mac RETURNING id",
                         [&](SqlStatement& remove) { remove.bind(":mac", scan::macToText(mac)); });
}

std::variant<int, StoreError>
DeviceStore::changeDevices(std::string_view sql, const std::function<void(SqlStatement&)>& bind)
{
    // In a write transaction of its own, so that on a server too it waits for a recording
    // under way and is not half-seen by it.
    WriteTransaction transaction(*m_connection, TransactionPurpose::Change);
    // Nothing is prepared or changed unless the transaction has begun.
    if (!transaction.begun()) {
        return m_connection->failure(m_location);
    }
    const auto change = m_connection->prepare(sql);
    bind(*change);
    int changed = 0;
    Step result = Step::Row;
    // RETURNING gives one row per device changed, so counting rows works alike on both backends.
    // The statement is stepped to its end, since only Done shows that it succeeded.
    while ((result = change->step()) == Step::Row) {
        ++changed;
    }
    // The commit is tried only after Done, and a failed commit is an error too, so a count is
    // returned only for changes that were committed. No matching device is a success with 0.
    if (result != Step::Done || !transaction.commit()) {
        return m_connection->failure(m_location);
    }
    return changed;
}

} // namespace trellion::devices
