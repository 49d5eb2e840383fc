#pragma once

#include "cli/scan_hosts.h"
#include "cli/scan_options.h"
#include "recording/sweep_recorder.h"
#include "sweep/sweep_session.h"

#include <atomic>
#include <memory>
#include <optional>
#include <string>

namespace trellion::cli {

// One sweep as trellion-scan shows it, and what recording it gave.
struct FinishedSweep
{
    ScanReport report; // the hosts with their vendors; no marks, labels or events yet
    recording::SweepOutcome outcome;
};

// trellion-scan's side of the engine's session: each sweep through the one recording path
// (recording::SweepRecorder), with the progress line and the engine's notices on standard error.
class ScanSession final
{
public:
    // Nothing when the sweep cannot run; then error holds one sentence.
    static std::unique_ptr<ScanSession>
    prepare(const ScanOptions& options, recording::RecorderSettings recording, std::string& error);

    // One sweep of the range, recorded; stop ends it early (a stopped sweep keeps what it
    // found, and is recorded as stopped).
    FinishedSweep sweep(std::atomic<bool>& stop, bool showProgress);

    recording::SweepRecorder& recorder() { return *m_recorder; }
    std::string rangeText() const { return m_session->rangeText(); }

private:
    ScanSession() = default;

    bool m_quiet = false;
    std::unique_ptr<sweep::SweepSession> m_session;
    std::unique_ptr<recording::SweepRecorder> m_recorder;
    bool m_vendorsWarned = false;
};

// What the options ask the engine to sweep.
sweep::SweepRequest sweepRequestOf(const ScanOptions& options);

// What trellion-scan and its watch say on standard error of a sweep kept on this machine
// (SweepOutcome::spooled): "The device store X cannot be reached (...); this sweep is kept on
// this machine and recorded there later.", and when the spool was full which sweeps went.
std::string keptSentence(const recording::SweepOutcome& outcome);
// The sweeps kept on this machine that this sweep recorded first, in one sentence; nothing
// when there were none.
std::optional<std::string> replayedSentence(const recording::SweepOutcome& outcome,
                                            const std::string& location);

// The current time, as "2024-05-01T12:00:00Z".
std::string utcNow();

} // namespace trellion::cli
