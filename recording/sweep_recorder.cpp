#include "recording/sweep_recorder.h"

#include "devices/sensor_name.h"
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

SweepRecorder::SweepRecorder(RecorderSettings settings)
    : m_settings(std::move(settings)), m_sensor(devices::hostSensorName()),
      m_notices(m_settings.notifier)
{
    if (!m_settings.vendorDirectory.empty()) {
        m_reading = std::async(std::launch::async, [directory = m_settings.vendorDirectory] {
            mac_vendors::MacVendors registry;
            registry.loadDirectory(directory);
            return registry;
        });
    }
}

SweepRecorder::~SweepRecorder()
{
    if (m_reading.valid()) {
        m_reading.wait();
    }
}

const mac_vendors::MacVendors& SweepRecorder::vendors()
{
    if (!m_vendors) {
        m_vendors.emplace(m_reading.valid() ? m_reading.get() : mac_vendors::MacVendors());
    }
    return *m_vendors;
}

std::optional<devices::StoreError> SweepRecorder::openStore()
{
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
        host.vendor = outcome.vendorsRead ? registry.vendorOf(host.mac) : std::nullopt;
    }
    outcome.hosts = std::move(hosts);
    if (!m_settings.storeLocation.empty()) {
        if (m_store && m_store->replaced()) {
            outcome.storeReplaced = true;
            m_store.reset();
        }
        // A server that went away or did not answer: connected again, as for the first sweep.
        if (m_store && m_store->lost()) {
            m_store.reset();
        }
        if (const std::optional<devices::StoreError> failed = openStore()) {
            outcome.storeProblem = failed->message;
            outcome.storeUnopened = true;
        } else {
            devices::SweepRecord record = sweepRecordOf(outcome.hosts, frame);
            record.sensor = m_sensor;
            auto result = m_store->record(record);
            if (auto* done = std::get_if<devices::RecordedSweep>(&result)) {
                outcome.recorded = std::move(*done);
                auto listed = m_store->devices(outcome.recorded->networkId);
                if (auto* each = std::get_if<std::vector<devices::Device>>(&listed)) {
                    outcome.devices = std::move(*each);
                }
            } else {
                outcome.storeProblem = std::get<devices::StoreError>(result).message;
            }
        }
    }
    outcome.facts =
        rowFacts(outcome.hosts, outcome.recorded ? &*outcome.recorded : nullptr, outcome.devices);
    // A stopped sweep tells nothing: what it did not reach is not news.
    if (outcome.recorded && !frame.conditions.stopped && m_settings.notifier) {
        outcome.notification = notify::sweepNotification(outcome.recorded->events);
    }
    return outcome;
}

Told SweepRecorder::tell(const notify::Notification& notification)
{
    return m_notices.tell(notification);
}

} // namespace trellion::recording
