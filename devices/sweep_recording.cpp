// Recording a sweep: the network it belongs to and what the store knew of it are read, the
// event rule (devices/event_rule.h) decides, and what it decided is written, all inside the
// one write transaction that stores the sweep (docs/devices.md has the rules).
#include "devices/device_store.h"
#include "devices/event_rule.h"
#include "devices/sql_statement.h"
#include "devices/store_compaction.h"
#include "devices/store_errors.h"
#include "devices/write_transaction.h"

#include <algorithm>
#include <map>

namespace trellion::devices {
namespace {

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

class Recorder
{
public:
    Recorder(sqlite3* db, const SweepRecord& sweep, const Retention& retention)
        : m_db(db), m_sweep(sweep), m_retention(retention)
    {
        m_seen.started = sweep.started;
        m_seen.first = sweep.first;
        m_seen.last = sweep.last;
        m_seen.complete = sweep.complete;
        m_seen.gatewayAddress = sweep.gatewayAddress;
        m_seen.hosts = answeringHosts(sweep);
    }

    RecordedSweep run()
    {
        chooseNetwork();
        insertSweep();
        readAskedBefore();
        readDevices();
        SweepFindings findings = findingsOf(m_before, m_seen);
        writeHosts();
        writeAbsent(findings.nowAbsent);
        RecordedSweep recorded;
        recorded.sweepId = m_sweepId;
        recorded.networkId = m_before.networkId;
        recorded.started = m_sweep.started;
        recorded.firstOfNetwork = m_before.firstSweep;
        recorded.events = writeEvents(std::move(findings.events));
        recorded.marks = std::move(findings.marks);
        check(compactStore(m_db, m_sweep.started, m_retention), SQLITE_DONE);
        return recorded;
    }

private:
    const AnsweringHost* gatewayHost() const
    {
        if (!m_sweep.gatewayAddress) {
            return nullptr;
        }
        for (const AnsweringHost& host : m_seen.hosts) {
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
        m_before.subnet = subnetOf(m_sweep.first);
        const AnsweringHost* gateway = gatewayHost();
        struct Candidate
        {
            std::int64_t id;
            std::optional<std::string> gatewayMac;
            int known = 0;
        };
        std::vector<Candidate> candidates;
        SqlStatement query(m_db, "SELECT id, gateway_mac FROM networks WHERE subnet = :subnet"
                                 " ORDER BY last_seen DESC, id DESC");
        query.bind(":subnet", m_before.subnet);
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
            SqlStatement owner(m_db, "SELECT network_id FROM devices WHERE mac = :mac");
            for (const AnsweringHost& host : m_seen.hosts) {
                if (&host == gateway) {
                    continue;
                }
                ++others;
                owner.reset();
                owner.bind(":mac", host.mac);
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
                                      "last_seen) VALUES (:subnet, :gateway, :started, :started)");
            insert.bind(":subnet", m_before.subnet)
                .bind(":gateway", gateway != nullptr ? std::optional(gateway->mac) : std::nullopt)
                .bind(":started", m_sweep.started);
            check(insert.run(), SQLITE_DONE);
            m_before.networkId = sqlite3_last_insert_rowid(m_db);
            m_before.firstSweep = true;
            return;
        }
        m_before.networkId = chosen->id;
        if (gateway != nullptr && chosen->gatewayMac != gateway->mac) {
            // A network whose gateway never answered learns its MAC; one whose gateway had
            // another MAC reports it once and takes the new one.
            if (chosen->gatewayMac) {
                m_before.formerGatewayMac = chosen->gatewayMac;
            }
            SqlStatement update(m_db, "UPDATE networks SET gateway_mac = :gateway WHERE id = :id");
            update.bind(":gateway", gateway->mac).bind(":id", chosen->id);
            check(update.run(), SQLITE_DONE);
        }
        SqlStatement seen(m_db, "UPDATE networks SET last_seen = :started WHERE id = :id AND "
                                "last_seen < :started");
        seen.bind(":started", m_sweep.started).bind(":id", chosen->id);
        check(seen.run(), SQLITE_DONE);
    }

    void insertSweep()
    {
        SqlStatement insert(m_db, "INSERT INTO sweeps (network_id, started, first_address, "
                                  "last_address, path, complete) VALUES (:network, :started, "
                                  ":first, :last, :path, :complete)");
        insert.bind(":network", m_before.networkId)
            .bind(":started", m_sweep.started)
            .bind(":first", static_cast<std::int64_t>(m_sweep.first))
            .bind(":last", static_cast<std::int64_t>(m_sweep.last))
            .bind(":path", m_sweep.path)
            .bind(":complete", std::int64_t{m_sweep.complete ? 1 : 0});
        check(insert.run(), SQLITE_DONE);
        m_sweepId = sqlite3_last_insert_rowid(m_db);
    }

    // The ranges earlier whole sweeps of this network asked: an address none of them asked
    // has nothing to be compared with.
    void readAskedBefore()
    {
        SqlStatement ranges(m_db, "SELECT DISTINCT first_address, last_address FROM sweeps"
                                  " WHERE network_id = :network AND complete = 1 AND id <> :sweep");
        ranges.bind(":network", m_before.networkId).bind(":sweep", m_sweepId);
        int result = SQLITE_ROW;
        while ((result = ranges.step()) == SQLITE_ROW) {
            m_before.askedBefore.emplace_back(static_cast<scan::Ipv4>(ranges.integer(0)),
                                              static_cast<scan::Ipv4>(ranges.integer(1)));
        }
        check(result, SQLITE_DONE);
    }

    void readDevices()
    {
        SqlStatement query(m_db, std::string("SELECT ") + DeviceColumns +
                                     " FROM devices d JOIN networks n ON n.id = d.network_id"
                                     " WHERE d.network_id = :network");
        query.bind(":network", m_before.networkId);
        int result = SQLITE_ROW;
        while ((result = query.step()) == SQLITE_ROW) {
            m_before.devices.push_back(readDevice(query));
        }
        check(result, SQLITE_DONE);
        for (const Device& device : m_before.devices) {
            m_known.emplace(device.mac, &device);
        }
    }

    // Every host's device, updated or new, and its sighting.
    void writeHosts()
    {
        SqlStatement update(
            m_db, "UPDATE devices SET last_seen = :seen, last_address = :address,"
                  " vendor = COALESCE(:vendor, vendor), dns_name = COALESCE(:dns, dns_name),"
                  " mdns_name = COALESCE(:mdns, mdns_name),"
                  " netbios_name = COALESCE(:netbios, netbios_name), absent_since = NULL"
                  " WHERE id = :id");
        SqlStatement insert(
            m_db, "INSERT INTO devices (network_id, mac, first_seen, last_seen, last_address,"
                  " vendor, dns_name, mdns_name, netbios_name, locally_administered) VALUES"
                  " (:network, :mac, :seen, :seen, :address, :vendor, :dns, :mdns, :netbios,"
                  " :local)");
        SqlStatement sighting(m_db, "INSERT INTO sightings (sweep_id, device_id, address)"
                                    " VALUES (:sweep, :device, :address)");
        for (const AnsweringHost& host : m_seen.hosts) {
            const auto known = m_known.find(host.mac);
            SqlStatement& write = known != m_known.end() ? update : insert;
            write.reset();
            write.bind(":address", static_cast<std::int64_t>(host.address))
                .bind(":vendor", host.vendor)
                .bind(":dns", host.names.dns)
                .bind(":mdns", host.names.mdns)
                .bind(":netbios", host.names.netbios);
            if (known != m_known.end()) {
                update.bind(":seen", std::max(m_sweep.started, known->second->lastSeen))
                    .bind(":id", known->second->id);
            } else {
                insert.bind(":network", m_before.networkId)
                    .bind(":mac", host.mac)
                    .bind(":seen", m_sweep.started)
                    .bind(":local", std::int64_t{host.locallyAdministered ? 1 : 0});
            }
            check(write.run(), SQLITE_DONE);
            const std::int64_t id =
                known != m_known.end() ? known->second->id : sqlite3_last_insert_rowid(m_db);
            m_ids[host.mac] = id;
            sighting.reset();
            sighting.bind(":sweep", m_sweepId)
                .bind(":device", id)
                .bind(":address", static_cast<std::int64_t>(host.address));
            check(sighting.run(), SQLITE_DONE);
        }
    }

    void writeAbsent(const std::vector<std::string>& macs)
    {
        SqlStatement update(m_db, "UPDATE devices SET absent_since = :started WHERE id = :id AND "
                                  "absent_since IS NULL");
        for (const std::string& mac : macs) {
            update.reset();
            update.bind(":started", m_sweep.started).bind(":id", idOf(mac));
            check(update.run(), SQLITE_DONE);
        }
    }

    std::vector<DeviceEvent> writeEvents(std::vector<DeviceEvent> events)
    {
        SqlStatement insert(m_db, "INSERT INTO events (time, network_id, sweep_id, device_id,"
                                  " kind, address, previous) VALUES (:time, :network, :sweep,"
                                  " :device, :kind, :address, :previous)");
        for (DeviceEvent& event : events) {
            insert.reset();
            insert.bind(":time", event.time)
                .bind(":network", event.networkId)
                .bind(":sweep", m_sweepId)
                .bind(":device", idOf(event.mac))
                .bind(":kind", std::string(eventKey(event.kind)))
                .bind(":address", static_cast<std::int64_t>(event.address))
                .bind(":previous", event.previous);
            check(insert.run(), SQLITE_DONE);
            event.id = sqlite3_last_insert_rowid(m_db);
        }
        return events;
    }

    // The id of a device of the network, known before or written by this sweep.
    std::int64_t idOf(const std::string& mac) const
    {
        if (const auto written = m_ids.find(mac); written != m_ids.end()) {
            return written->second;
        }
        const auto known = m_known.find(mac);
        return known != m_known.end() ? known->second->id : 0;
    }

    sqlite3* m_db;
    const SweepRecord& m_sweep;
    const Retention& m_retention;
    SweepSeen m_seen;
    NetworkBefore m_before;
    std::int64_t m_sweepId = 0;
    std::map<std::string, const Device*> m_known; // m_before's devices by MAC
    std::map<std::string, std::int64_t> m_ids;    // the sweep's devices by MAC
};

} // namespace

std::variant<RecordedSweep, StoreError> DeviceStore::record(const SweepRecord& sweep)
{
    WriteTransaction transaction(m_db);
    if (transaction.begun() != SQLITE_OK) {
        return storeError(m_db, transaction.begun(), m_path);
    }
    try {
        RecordedSweep recorded = Recorder(m_db, sweep, m_retention).run();
        check(transaction.commit(), SQLITE_OK);
        return recorded;
    } catch (const Failed& failed) {
        // The error is read before the transaction rolls back.
        return storeError(m_db, failed.code, m_path);
    }
}

} // namespace trellion::devices
