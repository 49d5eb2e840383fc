#include "recording/sweep_recorder.h"

#include "devices/device_store.h"
#include "notify/sweep_notification.h"

namespace trellion::recording {

SweepRecorder::SweepRecorder(RecorderSettings settings) : m_settings(std::move(settings))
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

SweepOutcome SweepRecorder::finish(std::vector<sweep::SweptHost> hosts, const SweepFrame& frame)
{
    for (sweep::SweptHost& host : hosts) {
        host.vendor = vendors().vendorOf(host.mac);
    }
    SweepOutcome outcome;
    if (m_settings.storePath.empty()) {
        outcome.facts = rowFacts(hosts, nullptr, {});
        return outcome;
    }
    std::optional<devices::RecordedSweep> recorded;
    std::vector<devices::Device> known;
    auto opened = devices::DeviceStore::open(m_settings.storePath);
    if (auto* store = std::get_if<std::unique_ptr<devices::DeviceStore>>(&opened)) {
        auto result = (*store)->record(sweepRecordOf(hosts, frame));
        if (auto* done = std::get_if<devices::RecordedSweep>(&result)) {
            recorded = std::move(*done);
            auto listed = (*store)->devices(recorded->networkId);
            if (auto* each = std::get_if<std::vector<devices::Device>>(&listed)) {
                known = std::move(*each);
            }
        } else {
            outcome.storeProblem = std::get<devices::StoreError>(result).message;
        }
    } else {
        outcome.storeProblem = std::get<devices::StoreError>(opened).message;
    }
    outcome.facts = rowFacts(hosts, recorded ? &*recorded : nullptr, known);
    // A stopped sweep tells nothing: what it did not reach is not news.
    if (recorded && !frame.conditions.stopped && m_settings.notifier) {
        outcome.notification = notify::sweepNotification(recorded->events);
    }
    return outcome;
}

bool SweepRecorder::tell(const notify::Notification& notification) const
{
    if (!m_settings.notifier) {
        return false;
    }
    const std::unique_ptr<notify::DesktopNotifier> notifier = m_settings.notifier();
    // No session bus or no service: the rows show the news.
    return notifier && notifier->send(notification);
}

} // namespace trellion::recording
