// Recording a sweep: the network it belongs to, its devices, its events and its marks, all
// decided inside the one write transaction that stores it (docs/devices.md has the rules).
#include "devices/device_store.h"
#include "devices/sql_statement.h"
#include "devices/store_errors.h"

#include <algorithm>
#include <map>
#include <set>

namespace trellion::devices {
namespace {

struct Host
{
    scan::Ipv4 address = 0;
    std::string mac;
    std::optional<std::string> vendor;
    DeviceNames names;
};

struct StoredDevice
{
    Device device;
    bool answered = false;  // in this sweep
    bool displaced = false; // its address answers with another MAC now
};

// An error code that ends the recording; the transaction is rolled back.
struct Failed
{
    int code;
};

void check(int result, int expected)
{
    if (result != expected) {
        throw Failed{result};
    }
}

std::vector<Host> cleanHosts(const SweepRecord& sweep)
{
    // The gateway's answer first: a MAC that answers for several addresses (as a machine
    // that poses as the gateway does) is recorded at the gateway's.
    std::vector<const SweptHost*> order;
    for (const SweptHost& swept : sweep.hosts) {
        order.push_back(&swept);
    }
    std::stable_sort(order.begin(), order.end(), [&](const SweptHost* a, const SweptHost* b) {
        return sweep.gatewayAddress == a->address && sweep.gatewayAddress != b->address;
    });
    std::vector<Host> hosts;
    std::set<scan::Ipv4> addresses;
    std::set<std::string> macs;
    for (const SweptHost* swept : order) {
        const std::optional<std::string> mac = canonicalMac(swept->mac);
        // One MAC per address and one address per MAC: the first answer counts.
        if (!mac || swept->address < sweep.first || swept->address > sweep.last ||
            !addresses.insert(swept->address).second || !macs.insert(*mac).second) {
            continue;
        }
        hosts.push_back({swept->address, *mac, swept->vendor, swept->names});
    }
    std::sort(hosts.begin(), hosts.end(),
              [](const Host& a, const Host& b) { return a.address < b.address; });
    return hosts;
}

class Recorder
{
public:
    Recorder(sqlite3* db, const SweepRecord& sweep, const Retention& retention)
        : m_db(db), m_sweep(sweep), m_retention(retention), m_hosts(cleanHosts(sweep))
    {}

    RecordedSweep run()
    {
        m_result.started = m_sweep.started;
        chooseNetwork();
        insertSweep();
        loadDevices();
        for (const Host& host : m_hosts) {
            recordHost(host);
        }
        if (m_sweep.complete) {
            markAbsent();
        } else {
            markDisplaced();
        }
        writeEvents();
        compact();
        std::sort(m_result.marks.begin(), m_result.marks.end(),
                  [](const AddressMark& a, const AddressMark& b) { return a.address < b.address; });
        return std::move(m_result);
    }

private:
    struct PendingEvent
    {
        EventKind kind;
        StoredDevice* device;
        scan::Ipv4 address;
        std::optional<std::string> previous;
        bool returned = false;
    };

    const Host* gatewayHost() const
    {
        if (!m_sweep.gatewayAddress) {
            return nullptr;
        }
        for (const Host& host : m_hosts) {
            if (host.address == *m_sweep.gatewayAddress) {
                return &host;
            }
        }
        return nullptr;
    }

    // A network is its subnet and its gateway's MAC. A gateway MAC that no network of the
    // subnet has is that of a known network when most other hosts answering are its devices
    // (its gateway changed), else of a new network.
    void chooseNetwork()
    {
        m_subnet = subnetOf(m_sweep.first);
        const Host* gateway = gatewayHost();
        struct Candidate
        {
            std::int64_t id;
            std::optional<std::string> gatewayMac;
            int known = 0;
        };
        std::vector<Candidate> candidates;
        SqlStatement query(m_db, "SELECT id, gateway_mac FROM networks WHERE subnet = ?1"
                                 " ORDER BY last_seen DESC, id DESC");
        query.bind(1, m_subnet);
        int result = SQLITE_ROW;
        while ((result = query.step()) == SQLITE_ROW) {
            candidates.push_back({query.integer(0), query.optionalText(1)});
        }
        check(result, SQLITE_DONE);

        const Candidate* chosen = nullptr;
        if (gateway != nullptr) {
            for (const Candidate& candidate : candidates) {
                if (candidate.gatewayMac == gateway->mac) {
                    chosen = &candidate;
                }
            }
        }
        if (chosen == nullptr && !candidates.empty()) {
            int others = 0;
            SqlStatement owner(m_db, "SELECT network_id FROM devices WHERE mac = ?1");
            for (const Host& host : m_hosts) {
                if (&host == gateway) {
                    continue;
                }
                ++others;
                owner.reset();
                owner.bind(1, host.mac);
                while ((result = owner.step()) == SQLITE_ROW) {
                    for (Candidate& candidate : candidates) {
                        candidate.known += candidate.id == owner.integer(0) ? 1 : 0;
                    }
                }
                check(result, SQLITE_DONE);
            }
            const auto best = std::max_element(
                candidates.begin(), candidates.end(),
                [](const Candidate& a, const Candidate& b) { return a.known < b.known; });
            if (best->known * 2 > others) {
                chosen = &*best;
            } else if (others == 0 && gateway == nullptr) {
                chosen = &candidates.front(); // nothing answered: the subnet's latest network
            }
        }

        if (chosen == nullptr) {
            SqlStatement insert(m_db, "INSERT INTO networks (subnet, gateway_mac, first_seen, "
                                      "last_seen) VALUES (?1, ?2, ?3, ?3)");
            insert.bind(1, m_subnet)
                .bind(2, gateway != nullptr ? std::optional(gateway->mac) : std::nullopt)
                .bind(3, m_sweep.started);
            check(insert.run(), SQLITE_DONE);
            m_result.networkId = sqlite3_last_insert_rowid(m_db);
            m_result.firstOfNetwork = true;
            return;
        }
        m_result.networkId = chosen->id;
        if (gateway != nullptr && chosen->gatewayMac != gateway->mac) {
            // A network whose gateway never answered learns its MAC; one whose gateway had
            // another MAC reports it once and takes the new one.
            if (chosen->gatewayMac) {
                m_formerGatewayMac = chosen->gatewayMac;
            }
            SqlStatement update(m_db, "UPDATE networks SET gateway_mac = ?1 WHERE id = ?2");
            update.bind(1, gateway->mac).bind(2, chosen->id);
            check(update.run(), SQLITE_DONE);
        }
        SqlStatement seen(m_db, "UPDATE networks SET last_seen = ?1 WHERE id = ?2 AND "
                                "last_seen < ?1");
        seen.bind(1, m_sweep.started).bind(2, chosen->id);
        check(seen.run(), SQLITE_DONE);
    }

    void insertSweep()
    {
        SqlStatement insert(m_db, "INSERT INTO sweeps (network_id, started, first_address, "
                                  "last_address, path, complete) VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
        insert.bind(1, m_result.networkId)
            .bind(2, m_sweep.started)
            .bind(3, static_cast<std::int64_t>(m_sweep.first))
            .bind(4, static_cast<std::int64_t>(m_sweep.last))
            .bind(5, m_sweep.path)
            .bind(6, std::int64_t{m_sweep.complete ? 1 : 0});
        check(insert.run(), SQLITE_DONE);
        m_result.sweepId = sqlite3_last_insert_rowid(m_db);

        // The ranges earlier whole sweeps of this network asked: an address none of them
        // asked has nothing to be compared with.
        SqlStatement ranges(m_db, "SELECT DISTINCT first_address, last_address FROM sweeps"
                                  " WHERE network_id = ?1 AND complete = 1 AND id <> ?2");
        ranges.bind(1, m_result.networkId).bind(2, m_result.sweepId);
        int result = SQLITE_ROW;
        while ((result = ranges.step()) == SQLITE_ROW) {
            m_askedBefore.emplace_back(static_cast<scan::Ipv4>(ranges.integer(0)),
                                       static_cast<scan::Ipv4>(ranges.integer(1)));
        }
        check(result, SQLITE_DONE);
    }

    bool askedBefore(scan::Ipv4 address) const
    {
        return std::any_of(m_askedBefore.begin(), m_askedBefore.end(), [&](const auto& range) {
            return address >= range.first && address <= range.second;
        });
    }

    void loadDevices()
    {
        SqlStatement query(m_db, std::string("SELECT ") + DeviceColumns +
                                     " FROM devices d JOIN networks n ON n.id = d.network_id"
                                     " WHERE d.network_id = ?1");
        query.bind(1, m_result.networkId);
        int result = SQLITE_ROW;
        while ((result = query.step()) == SQLITE_ROW) {
            Device device = readDevice(query);
            const std::string mac = device.mac;
            m_devices.emplace(mac, StoredDevice{std::move(device)});
        }
        check(result, SQLITE_DONE);
        for (auto& [mac, stored] : m_devices) {
            if (stored.device.present) {
                m_holders.emplace(stored.device.lastAddress, &stored);
            }
        }
        for (const Host& host : m_hosts) {
            if (const auto found = m_devices.find(host.mac); found != m_devices.end()) {
                found->second.answered = true;
            }
        }
    }

    // The device that answered at address in the last sweep that asked it (the latest seen
    // when several claim it).
    StoredDevice* holderOf(scan::Ipv4 address)
    {
        StoredDevice* holder = nullptr;
        const auto [begin, end] = m_holders.equal_range(address);
        for (auto it = begin; it != end; ++it) {
            if (holder == nullptr || it->second->device.lastSeen > holder->device.lastSeen) {
                holder = it->second;
            }
        }
        return holder;
    }

    struct Change
    {
        EventKind kind;
        std::optional<std::string> previous;
        bool returned = false;
    };

    // The event of a host that answered at address, the first rule that holds (docs/devices.md):
    // device is its MAC's device on this network (none: a MAC met for the first time), holder
    // the present device that had the address.
    std::optional<Change> changeAt(scan::Ipv4 address, const Device* device, bool isGateway,
                                   const StoredDevice* holder) const
    {
        if (isGateway && m_formerGatewayMac) {
            return Change{EventKind::GatewayChanged, m_formerGatewayMac, false};
        }
        // Another MAC held the address and answers nowhere now: the address's MAC changed,
        // whether to one never met or back to one that answered here before it.
        const bool returns =
            device != nullptr && !device->present && device->lastAddress == address;
        if (holder != nullptr && !holder->answered && (device == nullptr || returns)) {
            return Change{EventKind::MacChanged, holder->device.mac, returns};
        }
        if (device != nullptr && !device->present) {
            return Change{EventKind::Back, std::nullopt, false};
        }
        if (device != nullptr && device->lastAddress != address) {
            return Change{EventKind::AddressChanged, scan::ipv4ToText(device->lastAddress), false};
        }
        // A MAC first met where no whole sweep of the network asked before is taken into
        // stock, as on the network's first sweep: it may always have been there.
        if (device == nullptr && askedBefore(address)) {
            return Change{EventKind::New, std::nullopt, false};
        }
        return std::nullopt;
    }

    void recordHost(const Host& host)
    {
        StoredDevice* holder = holderOf(host.address);
        if (holder != nullptr) {
            const bool same = holder->device.mac == host.mac;
            m_result.marks.push_back(
                {host.address, same ? AddressStatus::Unchanged : AddressStatus::Changed, host.mac,
                 same ? std::nullopt : std::optional(holder->device.mac), std::nullopt});
        } else if (askedBefore(host.address)) {
            m_result.marks.push_back(
                {host.address, AddressStatus::New, host.mac, std::nullopt, std::nullopt});
        }

        auto found = m_devices.find(host.mac);
        const bool known = found != m_devices.end();
        const bool isGateway = m_sweep.gatewayAddress == host.address;
        const std::optional<Change> change =
            changeAt(host.address, known ? &found->second.device : nullptr, isGateway, holder);
        const bool replaces = change && (change->kind == EventKind::GatewayChanged ||
                                         change->kind == EventKind::MacChanged);
        if (replaces) {
            const auto [begin, end] = m_holders.equal_range(host.address);
            for (auto it = begin; it != end; ++it) {
                if (it->second->device.mac != host.mac && !it->second->answered) {
                    it->second->displaced = true;
                }
            }
        }

        if (known) {
            Device& device = found->second.device;
            if (!m_updateDevice) {
                m_updateDevice.emplace(
                    m_db, "UPDATE devices SET last_seen = ?1, last_address = ?2,"
                          " vendor = COALESCE(?3, vendor), dns_name = COALESCE(?4, dns_name),"
                          " mdns_name = COALESCE(?5, mdns_name),"
                          " netbios_name = COALESCE(?6, netbios_name), absent_since = NULL"
                          " WHERE id = ?7");
            }
            SqlStatement& update = *m_updateDevice;
            update.reset();
            update.bind(1, std::max(m_sweep.started, device.lastSeen))
                .bind(2, static_cast<std::int64_t>(host.address))
                .bind(3, host.vendor)
                .bind(4, host.names.dns)
                .bind(5, host.names.mdns)
                .bind(6, host.names.netbios)
                .bind(7, device.id);
            check(update.run(), SQLITE_DONE);
            device.lastAddress = host.address;
            device.lastSeen = std::max(m_sweep.started, device.lastSeen);
            device.present = true;
            device.vendor = host.vendor ? host.vendor : device.vendor;
            for (auto [mine, given] : {std::pair{&device.names.dns, &host.names.dns},
                                       std::pair{&device.names.mdns, &host.names.mdns},
                                       std::pair{&device.names.netbios, &host.names.netbios}}) {
                if (*given) {
                    *mine = *given;
                }
            }
        } else {
            if (!m_insertDevice) {
                m_insertDevice.emplace(
                    m_db, "INSERT INTO devices (network_id, mac, first_seen, last_seen,"
                          " last_address, vendor, dns_name, mdns_name, netbios_name,"
                          " locally_administered) VALUES (?1, ?2, ?3, ?3, ?4, ?5, ?6, ?7,"
                          " ?8, ?9)");
            }
            SqlStatement& insert = *m_insertDevice;
            insert.reset();
            const bool local = isLocallyAdministered(host.mac);
            insert.bind(1, m_result.networkId)
                .bind(2, host.mac)
                .bind(3, m_sweep.started)
                .bind(4, static_cast<std::int64_t>(host.address))
                .bind(5, host.vendor)
                .bind(6, host.names.dns)
                .bind(7, host.names.mdns)
                .bind(8, host.names.netbios)
                .bind(9, std::int64_t{local ? 1 : 0});
            check(insert.run(), SQLITE_DONE);
            Device device;
            device.id = sqlite3_last_insert_rowid(m_db);
            device.networkId = m_result.networkId;
            device.subnet = m_subnet;
            device.mac = host.mac;
            device.lastAddress = host.address;
            device.firstSeen = device.lastSeen = m_sweep.started;
            device.vendor = host.vendor;
            device.names = host.names;
            device.locallyAdministered = local;
            device.present = true;
            found = m_devices.emplace(host.mac, StoredDevice{std::move(device), true}).first;
        }
        if (!m_sightings) {
            m_sightings.emplace(m_db, "INSERT INTO sightings (sweep_id, device_id, address)"
                                      " VALUES (?1, ?2, ?3)");
        }
        m_sightings->reset();
        m_sightings->bind(1, m_result.sweepId)
            .bind(2, found->second.device.id)
            .bind(3, static_cast<std::int64_t>(host.address));
        check(m_sightings->run(), SQLITE_DONE);
        m_answeredAddresses.insert(host.address);
        // A network's first sweep only takes stock.
        if (change && !m_result.firstOfNetwork) {
            m_pending.push_back(
                {change->kind, &found->second, host.address, change->previous, change->returned});
        }
    }

    // Only a whole sweep says who is away, and only within its range.
    void markAbsent()
    {
        std::vector<std::int64_t> absent;
        for (auto& [address, stored] : m_holders) {
            if (address < m_sweep.first || address > m_sweep.last) {
                continue;
            }
            if (m_answeredAddresses.count(address) == 0 && holderOf(address) == stored) {
                m_result.marks.push_back({address, AddressStatus::Gone, stored->device.mac,
                                          std::nullopt, stored->device});
            }
            if (stored->answered) {
                continue; // it moved: address-changed
            }
            absent.push_back(stored->device.id);
            if (!stored->displaced) {
                m_pending.push_back({EventKind::Gone, stored, address, std::nullopt});
            }
        }
        setAbsent(absent);
    }

    // A stopped sweep marks nobody away but those whose address another MAC answered.
    void markDisplaced()
    {
        std::vector<std::int64_t> displaced;
        for (auto& [address, stored] : m_holders) {
            if (stored->displaced) {
                displaced.push_back(stored->device.id);
            }
        }
        setAbsent(displaced);
    }

    void setAbsent(const std::vector<std::int64_t>& ids)
    {
        SqlStatement update(m_db, "UPDATE devices SET absent_since = ?1 WHERE id = ?2 AND "
                                  "absent_since IS NULL");
        for (const std::int64_t id : ids) {
            update.reset();
            update.bind(1, m_sweep.started).bind(2, id);
            check(update.run(), SQLITE_DONE);
        }
    }

    void writeEvents()
    {
        SqlStatement insert(m_db, "INSERT INTO events (time, network_id, sweep_id, device_id,"
                                  " kind, address, previous) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
        for (const PendingEvent& pending : m_pending) {
            insert.reset();
            insert.bind(1, m_sweep.started)
                .bind(2, m_result.networkId)
                .bind(3, m_result.sweepId)
                .bind(4, pending.device->device.id)
                .bind(5, std::string(eventKey(pending.kind)))
                .bind(6, static_cast<std::int64_t>(pending.address))
                .bind(7, pending.previous);
            check(insert.run(), SQLITE_DONE);
            const Device& device = pending.device->device;
            DeviceEvent event;
            event.id = sqlite3_last_insert_rowid(m_db);
            event.time = m_sweep.started;
            event.networkId = m_result.networkId;
            event.subnet = m_subnet;
            event.kind = pending.kind;
            event.mac = device.mac;
            event.address = pending.address;
            event.previous = pending.previous;
            event.returned = pending.returned;
            event.label = device.label;
            event.names = device.names;
            event.vendor = device.vendor;
            m_result.events.push_back(std::move(event));
        }
    }

    // Sightings older than the retention become one row per device, day and address; their
    // sweeps go (but each network's latest). Old events go.
    void compact()
    {
        const Time cutoff = m_sweep.started - m_retention.sightingsFor;
        // Most recordings find nothing old: one look at the index of sweeps by time. The old
        // sweeps lead the join (CROSS JOIN keeps SQLite to that order), so that only their
        // sightings are read, not all of them.
        SqlStatement old(m_db, "SELECT 1 FROM sweeps WHERE started < ?1 LIMIT 1");
        old.bind(1, cutoff);
        const int found = old.step();
        if (found != SQLITE_ROW && found != SQLITE_DONE) {
            throw Failed{found};
        }
        if (found == SQLITE_ROW) {
            SqlStatement days(m_db, "INSERT INTO sighting_days (device_id, day, address, sweeps)"
                                    " SELECT s.device_id, w.started / 86400, s.address, COUNT(*)"
                                    " FROM sweeps w CROSS JOIN sightings s"
                                    " WHERE s.sweep_id = w.id AND w.started < ?1"
                                    " GROUP BY s.device_id, w.started / 86400, s.address"
                                    " ON CONFLICT (device_id, day, address) DO UPDATE"
                                    " SET sweeps = sighting_days.sweeps + excluded.sweeps");
            days.bind(1, cutoff);
            check(days.run(), SQLITE_DONE);
            SqlStatement sightings(m_db, "DELETE FROM sightings WHERE sweep_id IN"
                                         " (SELECT id FROM sweeps WHERE started < ?1)");
            sightings.bind(1, cutoff);
            check(sightings.run(), SQLITE_DONE);
            SqlStatement sweeps(m_db, "DELETE FROM sweeps WHERE started < ?1");
            sweeps.bind(1, cutoff);
            check(sweeps.run(), SQLITE_DONE);
        }
        SqlStatement events(m_db, "DELETE FROM events WHERE time < ?1");
        events.bind(1, m_sweep.started - m_retention.eventsFor);
        check(events.run(), SQLITE_DONE);
    }

    sqlite3* m_db;
    const SweepRecord& m_sweep;
    const Retention& m_retention;
    std::vector<Host> m_hosts;
    std::string m_subnet;
    std::optional<std::string> m_formerGatewayMac;
    std::vector<std::pair<scan::Ipv4, scan::Ipv4>> m_askedBefore;
    std::map<std::string, StoredDevice> m_devices;      // by MAC
    std::multimap<scan::Ipv4, StoredDevice*> m_holders; // present devices by their last address
    std::set<scan::Ipv4> m_answeredAddresses;
    std::optional<SqlStatement> m_sightings;
    std::optional<SqlStatement> m_updateDevice;
    std::optional<SqlStatement> m_insertDevice;
    std::vector<PendingEvent> m_pending;
    RecordedSweep m_result;
};

} // namespace

std::variant<RecordedSweep, StoreError> DeviceStore::record(const SweepRecord& sweep)
{
    if (const int result = sqlite3_exec(m_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        result != SQLITE_OK) {
        return storeError(m_db, result, m_path);
    }
    try {
        RecordedSweep recorded = Recorder(m_db, sweep, m_retention).run();
        if (const int result = sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr);
            result != SQLITE_OK) {
            throw Failed{result};
        }
        return recorded;
    } catch (const Failed& failed) {
        StoreError error = storeError(m_db, failed.code, m_path);
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        return error;
    }
}

} // namespace trellion::devices
