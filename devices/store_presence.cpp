// What the Devices view reads beside the lists: presence over a span of hours, and whether the
// store changed since it last looked, written once against StoreConnection.
#include "devices/device_store.h"
#include "devices/sql_dialect.h"

#include <algorithm>

namespace trellion::devices {

std::variant<Presence, StoreError> DeviceStore::presence(Time from, int hours,
                                                         std::int64_t networkId)
{
    Presence presence;
    presence.from = from;
    presence.hours = std::max(hours, 0);
    const Time to = from + static_cast<Time>(presence.hours) * 3600;
    // The span's sweeps lead (their index by time), then each sweep's sightings by its key:
    // only the span's rows are read. CROSS JOIN keeps SQLite to that order.
    const auto seen =
        m_connection->prepare("SELECT s.device_id, w.started FROM sweeps w CROSS JOIN sightings s"
                              " WHERE s.sweep_id = w.id AND w.started >= :from AND w.started < :to"
                              " AND (:network = 0 OR w.network_id = :network)");
    seen->bind(":from", from).bind(":to", to).bind(":network", networkId);
    Step result = Step::Row;
    while ((result = seen->step()) == Step::Row) {
        const int hour = presence.hourOf(seen->integer(1));
        if (hour < 0) {
            continue;
        }
        std::vector<bool>& hoursSeen = presence.seen[seen->integer(0)];
        if (hoursSeen.empty()) {
            hoursSeen.resize(static_cast<std::size_t>(presence.hours));
        }
        hoursSeen[static_cast<std::size_t>(hour)] = true;
    }
    if (result != Step::Done) {
        return m_connection->failure(m_location);
    }
    // Only a whole sweep says who was away (sweep_wholeness.h).
    const auto swept = m_connection->prepare(
        "SELECT network_id, started FROM sweeps WHERE started >= :from AND started < :to"
        " AND complete = 1 AND (:network = 0 OR network_id = :network)");
    swept->bind(":from", from).bind(":to", to).bind(":network", networkId);
    while ((result = swept->step()) == Step::Row) {
        const int hour = presence.hourOf(swept->integer(1));
        if (hour < 0) {
            continue;
        }
        std::vector<bool>& hoursSwept = presence.swept[swept->integer(0)];
        if (hoursSwept.empty()) {
            hoursSwept.resize(static_cast<std::size_t>(presence.hours));
        }
        hoursSwept[static_cast<std::size_t>(hour)] = true;
    }
    if (result != Step::Done) {
        return m_connection->failure(m_location);
    }
    return presence;
}

std::variant<std::string, StoreError> DeviceStore::changeStamp()
{
    const bool file = m_connection->backend() == Backend::Sqlite;
    const auto query = m_connection->prepare(file ? SqliteChangeQuery : ServerChangeQuery);
    if (query->step() != Step::Row) {
        return m_connection->failure(m_location);
    }
    return file ? std::to_string(query->integer(0)) : query->text(0);
}

} // namespace trellion::devices
