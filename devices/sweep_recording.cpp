// Recording a sweep: the network it belongs to and what the store knew of it are read, the
// event rule (devices/event_rule.h) decides, and what it decided is written, all inside the
// one write transaction that stores the sweep (docs/devices.md has the rules).
#include "devices/device_store.h"
#include "devices/event_rule.h"
#include "devices/sql_statement.h"
#include "devices/store_compaction.h"
#include "devices/store_connection.h"
#include "devices/store_errors.h"
#include "devices/sweep_uid.h"
#include "devices/write_transaction.h"

#include <algorithm>
#include <initializer_list>
#include <map>
#include <span>
#include <string>
#include <unordered_map>

namespace trellion::devices {
namespace {

// A failure that ends the recording (the connection says which); the transaction is rolled
// back.
struct Failed
{};

void check(Step result, Step expected)
{
    // Turns an unexpected step result into an exception, so the steps below need no error paths of
    // their own. Failed carries no details: record() asks the connection for them.
    if (result != expected) {
        throw Failed{};
    }
}

// Runs an INSERT ... RETURNING id: the new row's id.
std::int64_t insertedId(SqlStatement& insert)
{
    check(insert.step(), Step::Row);
    // The id has to be read while the row is current, before the next step moves past it.
    const std::int64_t id = insert.integer(0);
    // The second step must find no further row, which confirms that a single row was inserted and
    // leaves the statement finished.
    check(insert.step(), Step::Done);
    return id;
}

// Records one sweep and is used once: run() fills the members in stages, and later stages rely on
// what earlier ones left there. It holds references to the connection, the sweep and the
// retention, which must outlive it, and it neither begins nor commits the transaction.
class Recorder
{
public:
    Recorder(StoreConnection& connection, const SweepRecord& sweep, std::string uid,
             const Retention& retention)
        : m_connection(connection), m_sweep(sweep), m_uid(std::move(uid)), m_retention(retention)
    {
        m_seen.started = sweep.started;
        m_seen.first = sweep.first;
        m_seen.last = sweep.last;
        m_seen.complete = sweep.complete;
        m_seen.gatewayAddress = sweep.gatewayAddress;
        // Later steps keep pointers into this vector (the gateway, the known and fresh lists), so
        // it must not change after construction.
        m_seen.hosts = answeringHosts(sweep);
    }

    // The order matters: the network is needed to insert the sweep, the sweep's id to leave it out
    // of the earlier ranges, and everything known before must be read before writeHosts changes
    // it.
    RecordedSweep run()
    {
        // Comes before the uid lookup and the choice of network, so that both read the store with
        // the lock already held.
        lockNetwork();
        if (std::optional<RecordedSweep> before = recordedBefore()) {
            // Nothing has been written at this point; the result holds the stored ids and no
            // events or marks, and record() still commits.
            return std::move(*before);
        }
        chooseNetwork();
        insertSweep();
        readAskedBefore();
        readDevices();
        // Compares the store as it was with what answered now. After writeHosts the device rows
        // would already hold this sweep's values.
        SweepFindings findings = findingsOf(m_before, m_seen);
        writeHosts();
        writeAbsent(findings.nowAbsent);
        RecordedSweep recorded;
        recorded.uid = m_uid;
        recorded.sweepId = m_sweepId;
        recorded.networkId = m_before.networkId;
        recorded.started = m_sweep.started;
        recorded.firstOfNetwork = m_before.firstSweep;
        // Events are written after the hosts because they refer to device ids, and a new device
        // gets its id only in writeHosts.
        recorded.events = writeEvents(std::move(findings.events));
        recorded.marks = std::move(findings.marks);
        if (mayCompact()) {
            // Compaction shares the sweep's transaction, so a failure here undoes the recording
            // too. When mayCompact() says no, the sweep is recorded without it.
            check(compactStore(m_connection, m_sweep.started, m_retention), Step::Done);
        }
        return recorded;
    }

private:
    void lockNetwork()
    {
        const std::string_view lock = networkLock(m_connection.backend());
        // A backend whose lock text is empty needs no query here.
        if (lock.empty()) {
            return;
        }
        const auto query = m_connection.prepare(lock);
        // The key is derived from the sweep's first address, the same address that chooseNetwork
        // takes the subnet from.
        query->bind(":subnet", networkLockKey(m_sweep.first));
        check(query->step(), Step::Row);
        check(query->step(), Step::Done);
    }

    bool mayCompact()
    {
        const auto query = m_connection.prepare(compactionLock(m_connection.backend()));
        check(query->step(), Step::Row);
        // A zero is an ordinary answer, not a failure: this recording just skips compaction.
        const bool taken = query->integer(0) != 0;
        check(query->step(), Step::Done);
        return taken;
    }

    // The sweep of this uid, when the store holds it already (read inside the transaction, so
    // that two recorders of the same sweep record it once).
    std::optional<RecordedSweep> recordedBefore()
    {
        const auto query =
            m_connection.prepare("SELECT id, network_id, started FROM sweeps WHERE uid = :uid");
        query->bind(":uid", m_uid);
        const Step result = query->step();
        // Done on the first step means that no row has this uid; anything other than Done or Row
        // is a failure and ends the recording.
        if (result == Step::Done) {
            return std::nullopt;
        }
        check(result, Step::Row);
        RecordedSweep recorded;
        recorded.uid = m_uid;
        recorded.alreadyRecorded = true;
        recorded.sweepId = query->integer(0);
        recorded.networkId = query->integer(1);
        // The start time comes from the stored row, not from the sweep passed in.
        recorded.started = query->integer(2);
        return recorded;
    }

    // Null has two causes: the sweep names no gateway, or the gateway did not answer. In both
    // cases there is no MAC to identify the network by. The pointer leads into m_seen.hosts.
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
        // Holds the networks of this subnet, latest seen first. That order decides ties below and
        // makes front() the most recent one. The list is complete before `chosen` points into it.
        std::vector<Candidate> candidates;
        const auto query =
            m_connection.prepare("SELECT id, gateway_mac FROM networks WHERE subnet = :subnet"
                                 " ORDER BY last_seen DESC, id DESC");
        query->bind(":subnet", m_before.subnet);
        Step result = Step::Row;
        while ((result = query->step()) == Step::Row) {
            candidates.push_back({query->integer(0), query->optionalText(1)});
        }
        check(result, Step::Done);

        const Candidate* chosen = nullptr;
        if (gateway != nullptr) {
            for (const Candidate& candidate : candidates) {
                // A candidate without a stored gateway MAC compares unequal to any MAC, so it can
                // only be chosen by its devices.
                if (candidate.gatewayMac == gateway->mac) {
                    chosen = &candidate;
                }
            }
        }
        // Also reached when no gateway answered, so a known network can still be recognised by its
        // devices alone.
        if (chosen == nullptr && !candidates.empty()) {
            int others = 0;
            const auto owner =
                m_connection.prepare("SELECT network_id FROM devices WHERE mac = :mac");
            for (const AnsweringHost& host : m_seen.hosts) {
                // Comparing addresses works because gatewayHost() returns a pointer into this same
                // vector. The gateway is left out since its MAC has already matched nothing.
                if (&host == gateway) {
                    continue;
                }
                ++others;
                owner->reset();
                owner->bind(":mac", host.mac);
                // A MAC may have a device row in several networks, and each row counts for its own
                // candidate. Rows from networks of other subnets match no candidate and add
                // nothing, yet the host still counts in `others`.
                while ((result = owner->step()) == Step::Row) {
                    for (Candidate& candidate : candidates) {
                        candidate.known += candidate.id == owner->integer(0) ? 1 : 0;
                    }
                }
                check(result, Step::Done);
            }
            // max_element returns the first of equal maxima, so a tie goes to the network seen
            // latest.
            const auto best = std::max_element(
                candidates.begin(), candidates.end(),
                [](const Candidate& a, const Candidate& b) { return a.known < b.known; });
            // A strict majority is required. With 5 other hosts, 3 known ones are enough (6 > 5);
            // with 4 others, 2 are not (4 > 4 is false) and a new network is made. With no others
            // it is 0 > 0, also false.
            if (best->known * 2 > others) {
                // A gateway that answers alone with an unknown MAC does not get here, as `gateway`
                // is set: it starts a new network.
                chosen = &*best;
            } else if (others == 0 && gateway == nullptr) {
                chosen = &candidates.front(); // nothing answered: the subnet's latest network
            }
        }

        if (chosen == nullptr) {
            const auto insert =
                m_connection.prepare("INSERT INTO networks (subnet, gateway_mac, first_seen, "
                                     "last_seen) VALUES (:subnet, :gateway, :started, :started)"
                                     " RETURNING id");
            // The single :started value fills both first_seen and last_seen. Without an answering
            // gateway the MAC is stored as NULL, to be learned from a later sweep.
            insert->bind(":subnet", m_before.subnet)
                .bind(":gateway", gateway != nullptr ? std::optional(gateway->mac) : std::nullopt)
                .bind(":started", m_sweep.started);
            m_before.networkId = insertedId(*insert);
            // Returning here skips the updates below, since the new row already holds this sweep's
            // gateway and time.
            m_before.firstSweep = true;
            return;
        }
        m_before.networkId = chosen->id;
        if (gateway != nullptr && chosen->gatewayMac != gateway->mac) {
            // A network whose gateway never answered learns its MAC; one whose gateway had
            // another MAC reports it once and takes the new one.
            if (chosen->gatewayMac) {
                // Set only when there was a MAC to replace, so learning a first MAC is not taken
                // for a change of gateway.
                m_before.formerGatewayMac = chosen->gatewayMac;
            }
            const auto update =
                m_connection.prepare("UPDATE networks SET gateway_mac = :gateway WHERE id = :id");
            update->bind(":gateway", gateway->mac).bind(":id", chosen->id);
            check(update->run(), Step::Done);
        }
        // The last_seen < :started condition keeps the time from going backwards when an older
        // sweep is recorded late. Updating no row is fine and still ends in Done.
        const auto seen =
            m_connection.prepare("UPDATE networks SET last_seen = :started WHERE id = :id AND "
                                 "last_seen < :started");
        seen->bind(":started", m_sweep.started).bind(":id", chosen->id);
        check(seen->run(), Step::Done);
    }

    void insertSweep()
    {
        const auto insert = m_connection.prepare(
            "INSERT INTO sweeps (network_id, started, first_address, last_address, path, "
            "complete, sensor, uid) VALUES (:network, :started, :first, :last, :path, "
            ":complete, :sensor, :uid) RETURNING id");
        insert->bind(":uid", m_uid)
            .bind(":network", m_before.networkId)
            .bind(":started", m_sweep.started)
            .bind(":first", static_cast<std::int64_t>(m_sweep.first))
            .bind(":last", static_cast<std::int64_t>(m_sweep.last))
            .bind(":path", m_sweep.path)
            .bind(":complete", std::int64_t{m_sweep.complete ? 1 : 0})
            .bind(":sensor", m_sweep.sensor);
        // Sightings, events and the query in readAskedBefore all use this id.
        m_sweepId = insertedId(*insert);
    }

    // The ranges earlier whole sweeps of this network asked: an address none of them asked
    // has nothing to be compared with.
    void readAskedBefore()
    {
        // This sweep's row is already in the table, so it is excluded by id; otherwise a whole
        // sweep would count its own range as asked before. DISTINCT reduces repeated sweeps of one
        // range to a single entry.
        const auto ranges =
            m_connection.prepare("SELECT DISTINCT first_address, last_address FROM sweeps"
                                 " WHERE network_id = :network AND complete = 1 AND id <> :sweep");
        ranges->bind(":network", m_before.networkId).bind(":sweep", m_sweepId);
        Step result = Step::Row;
        while ((result = ranges->step()) == Step::Row) {
            m_before.askedBefore.emplace_back(static_cast<scan::Ipv4>(ranges->integer(0)),
                                              static_cast<scan::Ipv4>(ranges->integer(1)));
        }
        check(result, Step::Done);
    }

    void readDevices()
    {
        const auto query =
            m_connection.prepare(std::string("SELECT ") + DeviceColumns +
                                 " FROM devices d JOIN networks n ON n.id = d.network_id"
                                 " WHERE d.network_id = :network");
        query->bind(":network", m_before.networkId);
        Step result = Step::Row;
        while ((result = query->step()) == Step::Row) {
            m_before.devices.push_back(readDevice(*query));
        }
        check(result, Step::Done);
        // Done in a second loop because m_known points into the vector: a push_back could move the
        // devices and leave earlier pointers dangling. The vector must stay unchanged from here
        // on.
        for (const Device& device : m_before.devices) {
            m_known.emplace(device.mac, &device);
        }
    }

    // Every host's device, updated or new, and its sighting: many rows to a statement, as each
    // statement is a round trip to a server.
    void writeHosts()
    {
        std::vector<const AnsweringHost*> known;
        std::vector<const AnsweringHost*> fresh;
        for (const AnsweringHost& host : m_seen.hosts) {
            (m_known.contains(host.mac) ? known : fresh).push_back(&host);
        }
        inChunks(known,
                 [this](std::span<const AnsweringHost* const> chunk) { updateDevices(chunk); });
        inChunks(fresh,
                 [this](std::span<const AnsweringHost* const> chunk) { insertDevices(chunk); });
        // Sightings come last, because they look up device ids that the updates and inserts above
        // put into m_ids.
        std::vector<const AnsweringHost*> all;
        for (const AnsweringHost& host : m_seen.hosts) {
            all.push_back(&host);
        }
        inChunks(all,
                 [this](std::span<const AnsweringHost* const> chunk) { insertSightings(chunk); });
    }

    // Bounds the parameters of one statement: a row of insertDevices has 9 distinct names, so a
    // full chunk binds 288 values.
    static constexpr std::size_t RowsPerStatement = 32;

    template <typename Write>
    static void inChunks(const std::vector<const AnsweringHost*>& hosts, const Write& write)
    {
        // 70 hosts give chunks of 32, 32 and 6. An empty list makes no call, so valuesRows is
        // never asked here for zero rows, which would leave VALUES with nothing after it.
        for (std::size_t at = 0; at < hosts.size(); at += RowsPerStatement) {
            write(std::span(hosts).subspan(at, std::min(RowsPerStatement, hosts.size() - at)));
        }
    }

    // "(:a0, :b0), (:a1, :b1)": rows rows of the named values, each name taking its row's
    // number.
    static std::string valuesRows(std::size_t rows, std::initializer_list<const char*> names)
    {
        std::string text;
        for (std::size_t row = 0; row < rows; ++row) {
            text += row == 0 ? "(" : ", (";
            bool first = true;
            for (const char* name : names) {
                text += first ? "" : ", ";
                first = false;
                // The names keep their leading colon, so ":mac" in row 3 becomes ":mac3", the same
                // text nameOf builds for binding.
                text += name + std::to_string(row);
            }
            text += ')';
        }
        return text;
    }

    static std::string nameOf(const char* name, std::size_t row)
    {
        return name + std::to_string(row);
    }

    // Binds the values that updates and inserts of devices share. Both statements must list these
    // five names, spelled as they are here.
    void bindHostValues(SqlStatement& write, const AnsweringHost& host, std::size_t row)
    {
        write.bind(nameOf(":address", row).c_str(), static_cast<std::int64_t>(host.address))
            .bind(nameOf(":vendor", row).c_str(), host.vendor)
            .bind(nameOf(":dns", row).c_str(), host.names.dns)
            .bind(nameOf(":mdns", row).c_str(), host.names.mdns)
            .bind(nameOf(":netbios", row).c_str(), host.names.netbios);
    }

    // A statement of many rows, prepared once per recording for its text (all full chunks
    // share one) and made ready again when it comes back.
    SqlStatement& reusable(const std::string& sql)
    {
        // Full chunks have identical SQL and so find the same entry, while a shorter last chunk
        // has its own text and statement. The returned reference stays valid as the map grows,
        // since its values are owned through pointers.
        std::unique_ptr<SqlStatement>& statement = m_reusable[sql];
        if (statement) {
            statement->reset();
        } else {
            statement = m_connection.prepare(sql);
        }
        return *statement;
    }

    void updateDevices(std::span<const AnsweringHost* const> hosts)
    {
        // COALESCE keeps the stored vendor or name when this sweep found none, so a lookup that
        // failed today does not erase an earlier answer. Clearing absent_since marks the device as
        // back.
        SqlStatement& update = reusable(
            "WITH v (id, seen, address, vendor, dns, mdns, netbios) AS (VALUES " +
            valuesRows(hosts.size(),
                       {":id", ":seen", ":address", ":vendor", ":dns", ":mdns", ":netbios"}) +
            ") UPDATE devices SET last_seen = v.seen, last_address = v.address,"
            " vendor = COALESCE(v.vendor, devices.vendor),"
            " dns_name = COALESCE(v.dns, devices.dns_name),"
            " mdns_name = COALESCE(v.mdns, devices.mdns_name),"
            " netbios_name = COALESCE(v.netbios, devices.netbios_name), absent_since = NULL"
            " FROM v WHERE devices.id = v.id");
        for (std::size_t row = 0; row < hosts.size(); ++row) {
            const AnsweringHost& host = *hosts[row];
            const Device& device = *m_known.at(host.mac);
            bindHostValues(update, host, row);
            update.bind(nameOf(":id", row).c_str(), device.id)
                .bind(nameOf(":seen", row).c_str(), std::max(m_sweep.started, device.lastSeen));
            m_ids[host.mac] = device.id;
        }
        check(update.run(), Step::Done);
    }

    void insertDevices(std::span<const AnsweringHost* const> hosts)
    {
        // ":seen" appears twice in a row on purpose: one bound value fills both first_seen and
        // last_seen.
        SqlStatement& insert =
            reusable("INSERT INTO devices (network_id, mac, first_seen, last_seen, last_address,"
                     " vendor, dns_name, mdns_name, netbios_name, locally_administered) VALUES " +
                     valuesRows(hosts.size(), {":network", ":mac", ":seen", ":seen", ":address",
                                               ":vendor", ":dns", ":mdns", ":netbios", ":local"}) +
                     " RETURNING id, mac");
        for (std::size_t row = 0; row < hosts.size(); ++row) {
            const AnsweringHost& host = *hosts[row];
            bindHostValues(insert, host, row);
            insert.bind(nameOf(":network", row).c_str(), m_before.networkId)
                .bind(nameOf(":mac", row).c_str(), host.mac)
                .bind(nameOf(":seen", row).c_str(), m_sweep.started)
                .bind(nameOf(":local", row).c_str(),
                      std::int64_t{host.locallyAdministered ? 1 : 0});
        }
        // The rows come back in no promised order: each says its MAC.
        Step result = Step::Row;
        while ((result = insert.step()) == Step::Row) {
            // Stores the new id under the returned MAC, where insertSightings and idOf look for
            // it.
            m_ids[insert.text(1)] = insert.integer(0);
        }
        check(result, Step::Done);
    }

    void insertSightings(std::span<const AnsweringHost* const> hosts)
    {
        SqlStatement& insert =
            reusable("INSERT INTO sightings (sweep_id, device_id, address) VALUES " +
                     valuesRows(hosts.size(), {":sweep", ":device", ":address"}));
        for (std::size_t row = 0; row < hosts.size(); ++row) {
            const AnsweringHost& host = *hosts[row];
            // at() throws for a MAC without an id, so the updates and inserts must have covered
            // all the hosts first.
            insert.bind(nameOf(":sweep", row).c_str(), m_sweepId)
                .bind(nameOf(":device", row).c_str(), m_ids.at(host.mac))
                .bind(nameOf(":address", row).c_str(), static_cast<std::int64_t>(host.address));
        }
        check(insert.run(), Step::Done);
    }

    void writeAbsent(const std::vector<std::string>& macs)
    {
        // The IS NULL condition keeps the start of an absence: a device away since 1000 keeps 1000
        // when a sweep at 2000 misses it again.
        const auto update =
            m_connection.prepare("UPDATE devices SET absent_since = :started WHERE id = :id AND "
                                 "absent_since IS NULL");
        for (const std::string& mac : macs) {
            update->reset();
            update->bind(":started", m_sweep.started).bind(":id", idOf(mac));
            check(update->run(), Step::Done);
        }
    }

    // Takes the events by value, completes each with its row id and the sweep's sensor, and hands
    // the same list back in the same order.
    std::vector<DeviceEvent> writeEvents(std::vector<DeviceEvent> events)
    {
        const auto insert =
            m_connection.prepare("INSERT INTO events (time, network_id, sweep_id, device_id,"
                                 " kind, address, previous) VALUES (:time, :network, :sweep,"
                                 " :device, :kind, :address, :previous) RETURNING id");
        for (DeviceEvent& event : events) {
            insert->reset();
            insert->bind(":time", event.time)
                .bind(":network", event.networkId)
                .bind(":sweep", m_sweepId)
                .bind(":device", idOf(event.mac))
                .bind(":kind", std::string(eventKey(event.kind)))
                .bind(":address", static_cast<std::int64_t>(event.address))
                .bind(":previous", event.previous);
            event.id = insertedId(*insert);
            event.sensor = m_sweep.sensor;
        }
        return events;
    }

    // The id of a device of the network, known before or written by this sweep.
    std::int64_t idOf(const std::string& mac) const
    {
        // Devices inserted by this sweep are found only here, as m_known holds those read
        // beforehand. For a known device that answered, both maps give the same id.
        if (const auto written = m_ids.find(mac); written != m_ids.end()) {
            return written->second;
        }
        const auto known = m_known.find(mac);
        // 0 stands for a MAC that neither map holds.
        return known != m_known.end() ? known->second->id : 0;
    }

    StoreConnection& m_connection;
    const SweepRecord& m_sweep;
    const std::string m_uid;
    const Retention& m_retention;
    // What this sweep found, in the form findingsOf takes.
    SweepSeen m_seen;
    // What the store held before this sweep. chooseNetwork, readAskedBefore and readDevices each
    // fill a part, and all three must have run before findingsOf.
    NetworkBefore m_before;
    std::int64_t m_sweepId = 0;
    std::map<std::string, const Device*> m_known; // m_before's devices by MAC
    std::map<std::string, std::int64_t> m_ids;    // the sweep's devices by MAC
    // Statements by their SQL text, kept until the recording ends.
    std::unordered_map<std::string, std::unique_ptr<SqlStatement>> m_reusable;
};

} // namespace

std::variant<RecordedSweep, StoreError> DeviceStore::record(const SweepRecord& sweep)
{
    // Declared outside the try block, so it is still alive in the handler and the connection's
    // failure is read before its destructor runs.
    WriteTransaction transaction(*m_connection, TransactionPurpose::Record);
    if (!transaction.begun()) {
        return m_connection->failure(m_location);
    }
    try {
        // A sweep that comes without a uid gets a new one, returned in RecordedSweep; only a sweep
        // that brings its own can be recognised as recorded before.
        RecordedSweep recorded =
            Recorder(*m_connection, sweep, sweep.uid.empty() ? newSweepUid() : sweep.uid,
                     m_retention)
                .run();
        // The result is returned only once the commit has succeeded, so a caller never receives
        // ids or events of a sweep that was not stored.
        if (!transaction.commit()) {
            throw Failed{};
        }
        return recorded;
    } catch (const Failed&) {
        return m_connection->failure(m_location);
    }
}

} // namespace trellion::devices
