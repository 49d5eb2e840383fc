#pragma once

#include "arp/helper/arp_helper_child.h"
#include "arp/helper/arp_helper_protocol.h"
#include "arp/shared/sweep_schedule.h"
#include "arp/shared/wide_sweep.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

// The helper path for a whole range, for trellion-scan (the protocol's sweep): the helper runs
// the raw path's wide sweep on its packet socket and sends back what it found.
namespace trellion::arp {

struct HelperRangeOutcome
{
    std::optional<WideSweepResult> result; // nothing when the helper refused or broke down
    HelperSweepVerdict verdict = HelperSweepVerdict::Done; // a refusal says why
};

// Without a progress report for this long during a sweep, the helper is taken for broken.
inline constexpr std::chrono::milliseconds HelperSilenceLimit{5000};

class HelperRangeSweep;
struct HelperRangeStart
{
    std::unique_ptr<HelperRangeSweep> sweep;            // null when the helper serves no sweep
    HelperUnavailable why = HelperUnavailable::Missing; // then why
};

class HelperRangeSweep final
{
public:
    // Starts the helper at helperPath and waits for its hello, as startHelperArpResolver does.
    static HelperRangeStart
    start(const std::string& helperPath,
          std::chrono::milliseconds hello = std::chrono::milliseconds(2000));
    // Ends the helper as HelperChild does.
    ~HelperRangeSweep();
    HelperRangeSweep(const HelperRangeSweep&) = delete;
    HelperRangeSweep& operator=(const HelperRangeSweep&) = delete;

    // The one sweep of this helper: first to last on interfaceName at settings' rate. Once stop
    // is set the helper sends no further request. progress as WideSweep::run calls it.
    HelperRangeOutcome run(uint32_t first, uint32_t last, const SweepPlanSettings& settings,
                           const std::string& interfaceName, const std::atomic<bool>& stop,
                           const WideSweep::Progress& progress);

private:
    explicit HelperRangeSweep(std::unique_ptr<HelperChild> child);
    std::unique_ptr<HelperChild> m_child;
};

} // namespace trellion::arp
