#pragma once

#include "mac_vendors/mac_vendors.h"
#include "notify/desktop_notifier.h"
#include "recording/row_facts.h"

#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>

namespace trellion::recording {

// Where a window's sweeps go besides its rows.
struct RecorderSettings
{
    std::string storePath;       // the device store; empty: nothing is recorded
    std::string vendorDirectory; // the IEEE registries; empty: no vendors
    // The desktop's notification service, asked after each sweep that found news; empty or
    // nullptr: none is sent.
    std::function<std::unique_ptr<notify::DesktopNotifier>()> notifier;
};

// What one sweep gave beyond its rows.
struct SweepOutcome
{
    std::map<scan::Ipv4, results::HostFacts> facts;
    // Why the store could not be opened or written: one sentence for a person.
    std::optional<std::string> storeProblem;
    // The desktop notification of a complete sweep with news (notify::sweepNotification), for
    // the run to send once the user has had the finish message (SweepRecorder::tell).
    std::optional<notify::Notification> notification;
};

// The end of every sweep of one run: vendors looked up, the sweep recorded in the device store
// with its marks, and the one desktop notification of new and changed devices after a complete
// one. Runs on the run's own thread; the store is opened for each sweep (one connection per
// thread), and the registries are read while the sweep runs.
class SweepRecorder final
{
public:
    explicit SweepRecorder(RecorderSettings settings);
    ~SweepRecorder();
    SweepRecorder(const SweepRecorder&) = delete;
    SweepRecorder& operator=(const SweepRecorder&) = delete;

    // hosts' vendors are filled in here. Sends nothing.
    SweepOutcome finish(std::vector<sweep::SweptHost> hosts, const SweepFrame& frame);
    // Sends a sweep's notification to the desktop's service; false when there is none or it
    // did not take it. Waits on the bus no longer than the notifier's bounds.
    bool tell(const notify::Notification& notification) const;

private:
    const mac_vendors::MacVendors& vendors();

    RecorderSettings m_settings;
    std::future<mac_vendors::MacVendors> m_reading;
    std::optional<mac_vendors::MacVendors> m_vendors;
};

} // namespace trellion::recording
