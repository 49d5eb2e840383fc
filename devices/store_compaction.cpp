#include "devices/store_compaction.h"

#include "devices/sql_statement.h"

#include <string>

namespace trellion::devices {
namespace {

// The old sweeps w that fold away: those of which a later whole sweep of the network is
// there. A network's latest whole sweep stays whatever its age, as the ranges earlier sweeps
// asked decide which addresses of the next one can be new: a network swept again after a
// month still reports its new devices.
const std::string FoldableSweeps =
    "w.started < :cutoff AND EXISTS (SELECT 1 FROM sweeps l WHERE l.network_id = w.network_id"
    " AND l.started > w.started AND l.complete = 1)";

} // namespace

Step compactStore(StoreConnection& connection, Time now, const Retention& retention)
{
    const Time cutoff = now - retention.sightingsFor;
    // Most recordings find nothing old: one look at the index of sweeps by time. The old
    // sweeps lead the join (CROSS JOIN keeps SQLite to that order), so that only their
    // sightings are read, not all of them.
    const auto old =
        connection.prepare("SELECT 1 FROM sweeps w WHERE " + FoldableSweeps + " LIMIT 1");
    old->bind(":cutoff", cutoff);
    const Step found = old->step();
    if (found == Step::Failed) {
        return found;
    }
    if (found == Step::Row) {
        const auto days = connection.prepare(
            "INSERT INTO sighting_days (device_id, day, address, sweeps)"
            " SELECT s.device_id, w.started / 86400, s.address, COUNT(*)"
            " FROM sweeps w CROSS JOIN sightings s WHERE s.sweep_id = w.id AND " +
            FoldableSweeps +
            " GROUP BY s.device_id, w.started / 86400, s.address"
            " ON CONFLICT (device_id, day, address) DO UPDATE"
            " SET sweeps = sighting_days.sweeps + excluded.sweeps");
        days->bind(":cutoff", cutoff);
        const auto sightings = connection.prepare(
            "DELETE FROM sightings WHERE sweep_id IN (SELECT w.id FROM sweeps w WHERE " +
            FoldableSweeps + ")");
        sightings->bind(":cutoff", cutoff);
        const auto sweeps = connection.prepare("DELETE FROM sweeps WHERE id IN (SELECT w.id FROM"
                                               " sweeps w WHERE " +
                                               FoldableSweeps + ")");
        sweeps->bind(":cutoff", cutoff);
        for (SqlStatement* step : {days.get(), sightings.get(), sweeps.get()}) {
            if (step->run() != Step::Done) {
                return Step::Failed;
            }
        }
    }
    const auto events = connection.prepare("DELETE FROM events WHERE time < :cutoff");
    events->bind(":cutoff", now - retention.eventsFor);
    return events->run();
}

} // namespace trellion::devices
