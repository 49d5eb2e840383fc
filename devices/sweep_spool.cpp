/*
 * Parks sweep records as text rows in the table spooled_sweeps and hands them back later, oldest
 * start first. keep inserts a row and trims the location in one transaction, so both take effect
 * or neither does. kept sorts a location's rows into usable sweeps and ids to discard, and
 * discards those through drop after the reading has ended. A caller uses drop too, with the id
 * that kept returned beside the sweep.
 */
#include "devices/sweep_spool.h"

#include "devices/sql_statement.h"
#include "devices/store_connection.h"
#include "devices/sweep_record_text.h"
#include "devices/write_transaction.h"

namespace trellion::devices {

std::variant<int, StoreError> SweepSpool::keep(const std::string& location,
                                               const SweepRecord& sweep, Time now)
{
    StoreConnection& connection = m_file.connection();
    // Each early return below rolls this back, so a failed trim takes the new row with it.
    WriteTransaction transaction(connection, TransactionPurpose::Change);
    if (!transaction.begun()) {
        return connection.failure(m_file.location());
    }
    const auto insert = connection.prepare(
        "INSERT INTO spooled_sweeps (location, uid, started, kept, sweep) VALUES (:location,"
        " :uid, :started, :now, :sweep) ON CONFLICT (location, uid) DO NOTHING");
    insert->bind(":location", location)
        .bind(":uid", sweep.uid)
        .bind(":started", sweep.started)
        .bind(":now", now)
        .bind(":sweep", sweepRecordText(sweep));
    // The oldest beyond the bounds: older than MaxAge, or past the newest MaxSweeps.
    const auto trim = connection.prepare(
        "DELETE FROM spooled_sweeps WHERE location = :location AND (started < :oldest OR id IN"
        " (SELECT id FROM spooled_sweeps WHERE location = :location"
        " ORDER BY started DESC, id DESC LIMIT -1 OFFSET :count)) RETURNING id");
    // With 2003 rows for the location, OFFSET 2000 leaves the 3 earliest started to delete. LIMIT
    // -1 means no limit in SQLite, where OFFSET needs a LIMIT before it. A sweep exactly MaxAge
    // old stays, since the comparison is strict.
    trim->bind(":location", location)
        .bind(":oldest", now - MaxAge)
        .bind(":count", std::int64_t{MaxSweeps});
    // Runs before the trim so that the new row counts towards the bound. A uid already kept
    // inserts nothing, and the trim still runs.
    if (insert->run() != Step::Done) {
        return connection.failure(m_file.location());
    }
    int dropped = 0;
    Step result = Step::Row;
    // RETURNING gives one row per deleted sweep, so the steps that yield a row are the count.
    while ((result = trim->step()) == Step::Row) {
        ++dropped;
    }
    if (result != Step::Done || !transaction.commit()) {
        return connection.failure(m_file.location());
    }
    return dropped;
}

std::variant<std::vector<SpooledSweep>, StoreError> SweepSpool::kept(const std::string& location,
                                                                     Time now)
{
    StoreConnection& connection = m_file.connection();
    const auto query = connection.prepare(
        "SELECT id, started, sweep FROM spooled_sweeps WHERE location = :location"
        " ORDER BY started, id LIMIT :count");
    query->bind(":location", location).bind(":count", std::int64_t{MaxSweeps});
    std::vector<SpooledSweep> sweeps;
    std::vector<std::int64_t> unusable;
    Step result = Step::Row;
    while ((result = query->step()) == Step::Row) {
        // The age is tested first, so the text of an expired row is not parsed. The comparison
        // matches the one in keep.
        std::optional<SweepRecord> sweep =
            query->integer(1) < now - MaxAge ? std::nullopt : sweepRecordFromText(query->text(2));
        if (sweep) {
            sweeps.push_back({query->integer(0), std::move(*sweep)});
        } else {
            unusable.push_back(query->integer(0));
        }
    }
    if (result != Step::Done) {
        return connection.failure(m_file.location());
    }
    // Deleting waits until the query is done, so the table does not change under it. A failed
    // delete returns the error in place of the sweeps already read.
    for (const std::int64_t id : unusable) {
        if (std::optional<StoreError> failed = drop(id)) {
            return *failed;
        }
    }
    return sweeps;
}

std::optional<StoreError> SweepSpool::drop(std::int64_t id)
{
    StoreConnection& connection = m_file.connection();
    const auto remove = connection.prepare("DELETE FROM spooled_sweeps WHERE id = :id");
    remove->bind(":id", id);
    // A DELETE that matches no row is no error in SQL, so an id already gone does not count as a
    // failure.
    if (remove->run() != Step::Done) {
        return connection.failure(m_file.location());
    }
    return std::nullopt;
}

} // namespace trellion::devices
