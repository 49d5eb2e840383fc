#pragma once

#include "cli/scan_hosts.h"
#include "cli/scan_options.h"
#include "mac_vendors/mac_vendors.h"
#include "sweep/sweep_session.h"

#include <atomic>
#include <memory>
#include <optional>
#include <string>

namespace trellion::cli {

// trellion-scan's side of the engine's session: each sweep as a report, with the progress
// line, the vendors and the engine's notices on standard error.
class ScanSession final
{
public:
    // Nothing when the sweep cannot run; then error holds one sentence.
    static std::unique_ptr<ScanSession> prepare(const ScanOptions& options, std::string& error);

    // One sweep of the range; stop ends it early (a stopped sweep keeps what it found).
    ScanReport sweep(std::atomic<bool>& stop, bool showProgress);

    std::string rangeText() const { return m_session->rangeText(); }
    // The default gateway, when it lies in the swept range or its first /24.
    std::optional<scan::Ipv4> gatewayInRange() const { return m_session->gatewayInRange(); }

private:
    ScanSession() = default;

    bool m_quiet = false;
    std::unique_ptr<sweep::SweepSession> m_session;
    std::optional<mac_vendors::MacVendors> m_vendors;
    bool m_vendorsWarned = false;
};

// What the options ask the engine to sweep.
sweep::SweepRequest sweepRequestOf(const ScanOptions& options);

// The current time, as "2024-05-01T12:00:00Z".
std::string utcNow();

} // namespace trellion::cli
