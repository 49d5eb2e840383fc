/*
 * Takes a finished sweep through vendor lookup, recording and row facts into one SweepOutcome.
 * finish() calls record(), which reopens the store if needed, replays spooled sweeps to a server
 * and then stores the new one. When the server is out of reach, keep() spools the sweep instead;
 * other failures to open the store or write to it go into storeProblem, and finish() still returns
 * hosts and facts. The vendor registries load on another thread from construction on, and the
 * first finish() waits for them.
 */
#include "recording/sweep_recorder.h"

#include "devices/sensor_name.h"
#include "devices/store_location.h"
#include "devices/sweep_spool.h"
#include "devices/sweep_uid.h"
#include "notify/sweep_notification.h"

#include <map>

namespace trellion::recording {

std::map<scan::MacAddress, std::string> SweepOutcome::labels() const
{
    std::map<scan::MacAddress, std::string> labels;
    for (const devices::Device& device : devices) {
        if (device.label) {
            labels.emplace(device.macBytes, *device.label);
        }
    }
    return labels;
}

// The settings argument has been moved from by the time m_notices is built, so the notifier is
// taken from m_settings. That relies on m_settings being declared before m_notices.
SweepRecorder::SweepRecorder(RecorderSettings settings)
    : m_settings(std::move(settings)), m_sensor(devices::hostSensorName()),
      m_notices(m_settings.notifier)
{
    if (!m_settings.vendorDirectory.empty()) {
        // The directory is captured by value and the registry returned through the future, so the
        // thread shares no member with the recorder.
        m_reading = std::async(std::launch::async, [directory = m_settings.vendorDirectory] {
            mac_vendors::MacVendors registry;
            registry.loadDirectory(directory);
            return registry;
        });
    }
}

SweepRecorder::~SweepRecorder()
{
    // Lets a load still under way end first. valid() is false when none was started or vendors()
    // has already taken the result.
    if (m_reading.valid()) {
        m_reading.wait();
    }
}

const mac_vendors::MacVendors& SweepRecorder::vendors()
{
    if (!m_vendors) {
        // get() blocks until the load ends and can be called only once per future, hence the copy
        // kept in m_vendors. Without a vendor directory the registry is empty.
        m_vendors.emplace(m_reading.valid() ? m_reading.get() : mac_vendors::MacVendors());
    }
    return *m_vendors;
}

std::optional<devices::StoreError> SweepRecorder::openStore()
{
    // With an empty location nullopt comes back although m_store stays null, so success alone does
    // not prove that a store is open. record() may use m_store because finish() calls it only with
    // a location set.
    if (m_store || m_settings.storeLocation.empty()) {
        return std::nullopt;
    }
    auto opened = devices::DeviceStore::open(m_settings.storeLocation, m_serverWaits);
    if (auto* failed = std::get_if<devices::StoreError>(&opened)) {
        return std::move(*failed);
    }
    m_store = std::get<std::unique_ptr<devices::DeviceStore>>(std::move(opened));
    return std::nullopt;
}

SweepOutcome SweepRecorder::finish(std::vector<sweep::SweptHost> hosts, const SweepFrame& frame)
{
    SweepOutcome outcome;
    const mac_vendors::MacVendors& registry = vendors();
    outcome.vendorsRead = registry.size() > 0;
    for (sweep::SweptHost& host : hosts) {
        // Overwrites whatever vendor the host came with, even when there is no registry to look
        // in.
        host.vendor = outcome.vendorsRead ? registry.vendorOf(host.mac) : std::nullopt;
    }
    outcome.hosts = std::move(hosts);
    if (!m_settings.storeLocation.empty()) {
        devices::SweepRecord sweep = sweepRecordOf(outcome.hosts, frame);
        // Set before record(), because the store and the spool must get the same uid for a later
        // replay to be recognised as this sweep.
        sweep.uid = devices::newSweepUid();
        sweep.sensor = m_sensor;
        record(sweep, outcome);
    }
    // Must follow record(), which fills in the recording and the devices. Without a recording the
    // pointer is null and the rows hold only what the sweep itself found.
    outcome.facts =
        rowFacts(outcome.hosts, outcome.recorded ? &*outcome.recorded : nullptr, outcome.devices);
    // A stopped sweep tells nothing: what it did not reach is not news.
    if (outcome.recorded && !frame.conditions.stopped && m_settings.notifier) {
        outcome.notification = notify::sweepNotification(outcome.recorded->events);
    }
    return outcome;
}

void SweepRecorder::record(const devices::SweepRecord& sweep, SweepOutcome& outcome)
{
    // Both checks only drop the old connection; openStore() below then makes a new one, and does
    // nothing if the store was kept.
    if (m_store && m_store->replaced()) {
        outcome.storeReplaced = true;
        m_store.reset();
    }
    // A server that went away or did not answer: connected again, as for the first sweep.
    if (m_store && m_store->lost()) {
        m_store.reset();
    }
    // Spooling is for servers only: with a file store, a failure is reported and the sweep is not
    // kept.
    const bool server = devices::isServerLocation(m_settings.storeLocation);
    if (const std::optional<devices::StoreError> failed = openStore()) {
        if (server && isUnreachable(*failed)) {
            keep(sweep, *failed, outcome);
        } else {
            outcome.storeProblem = failed->message;
            outcome.storeUnopened = true;
        }
        return;
    }
    if (server) {
        // A failure here ends the attempt for the new sweep too, so it cannot overtake older ones
        // still waiting. It joins them in the spool if the server is out of reach; otherwise the
        // problem is only reported.
        if (const std::optional<devices::StoreError> failed = replaySpool(sweep.started, outcome)) {
            if (isUnreachable(*failed)) {
                keep(sweep, *failed, outcome);
            } else {
                outcome.storeProblem = failed->message;
            }
            return;
        }
    }
    auto result = m_store->record(sweep);
    if (auto* failed = std::get_if<devices::StoreError>(&result)) {
        // The answer to COMMIT may be what was lost: the sweep's uid makes its replay a no-op
        // then.
        if (server && isUnreachable(*failed)) {
            keep(sweep, *failed, outcome);
        } else {
            outcome.storeProblem = failed->message;
        }
        return;
    }
    outcome.recorded = std::get<devices::RecordedSweep>(std::move(result));
    auto listed = m_store->devices(outcome.recorded->networkId);
    // The sweep is already stored, so a failed listing sets no storeProblem; the devices stay
    // empty and the rows go without labels and sightings.
    if (auto* each = std::get_if<std::vector<devices::Device>>(&listed)) {
        outcome.devices = std::move(*each);
    }
}

std::optional<devices::StoreError> SweepRecorder::replaySpool(devices::Time now,
                                                              SweepOutcome& outcome)
{
    // Nothing to replay when the file is missing or cannot be used; the latter is said when a
    // sweep is to be kept there.
    auto opened = devices::DeviceStore::openExisting(spoolPath(), devices::StoreAccess::Change);
    auto* file = std::get_if<std::unique_ptr<devices::DeviceStore>>(&opened);
    if (file == nullptr) {
        return std::nullopt;
    }
    devices::SweepSpool spool(**file);
    auto kept = spool.kept(m_settings.storeLocation, now);
    auto* sweeps = std::get_if<std::vector<devices::SpooledSweep>>(&kept);
    if (sweeps == nullptr) {
        return std::nullopt;
    }
    for (const devices::SpooledSweep& each : *sweeps) {
        // Checked before each sweep, since a long spool could otherwise delay the stop. NoAnswer
        // counts as unreachable, so record() then spools the new sweep as well.
        if (m_serverWaits.stop != nullptr && m_serverWaits.stop->load()) {
            return devices::StoreError{devices::StoreError::Kind::NoAnswer,
                                       "The device store " + m_settings.storeLocation +
                                           " was not waited for: the program is stopping."};
        }
        auto result = m_store->record(each.sweep);
        if (auto* failed = std::get_if<devices::StoreError>(&result)) {
            // This sweep and those after it stay in the spool; the ones before it are already
            // recorded and remain listed in outcome.replayed.
            return std::move(*failed);
        }
        // Dropped only after its commit; a drop that fails leaves it for the next sweep, whose
        // replay of it records nothing (its uid).
        spool.drop(each.id);
        auto& recorded = std::get<devices::RecordedSweep>(result);
        if (!recorded.alreadyRecorded) {
            outcome.replayed.push_back(std::move(recorded));
        }
    }
    return std::nullopt;
}

void SweepRecorder::keep(const devices::SweepRecord& sweep, const devices::StoreError& problem,
                         SweepOutcome& outcome)
{
    // Set before the spool is tried, so the server's problem is reported even if spooling fails. A
    // spool failure is appended after a space, and spooled stays false.
    outcome.storeProblem = problem.message;
    // Unlike replaySpool(), which uses openExisting and accepts that there is no file, this needs
    // a store to write to.
    auto opened = devices::DeviceStore::open(spoolPath());
    if (auto* failed = std::get_if<devices::StoreError>(&opened)) {
        *outcome.storeProblem += " " + failed->message;
        return;
    }
    devices::SweepSpool spool(*std::get<std::unique_ptr<devices::DeviceStore>>(opened));
    auto kept = spool.keep(m_settings.storeLocation, sweep, sweep.started);
    if (auto* failed = std::get_if<devices::StoreError>(&kept)) {
        *outcome.storeProblem += " " + failed->message;
        return;
    }
    outcome.spooled = true;
    outcome.spoolDropped = std::get<int>(kept);
}

std::string SweepRecorder::spoolPath() const
{
    // Shared by keep() and replaySpool(), so that what one writes the other finds.
    return m_settings.spoolPath.empty() ? devices::defaultStorePath() : m_settings.spoolPath;
}

bool isUnreachable(const devices::StoreError& error)
{
    // Decides in record() between spooling a sweep and merely reporting the problem, so a kind
    // added here also makes sweeps wait for a replay.
    return error.kind == devices::StoreError::Kind::Unreachable ||
           error.kind == devices::StoreError::Kind::NoAnswer;
}

std::string continuedSentence(const std::string& problem, const std::string& rest)
{
    std::string text = problem;
    // Removes one full stop at most: "No answer." with "kept here" gives "No answer; kept here".
    // An empty problem gives "; kept here".
    if (!text.empty() && text.back() == '.') {
        text.pop_back();
    }
    return text + "; " + rest;
}

Told SweepRecorder::tell(const notify::Notification& notification)
{
    return m_notices.tell(notification);
}

} // namespace trellion::recording
