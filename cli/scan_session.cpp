/*
 * Runs sweeps through the engine's session, passes what they found to the recorder and builds the
 * report to be shown from what the recorder returns. prepare comes first: it ties an engine
 * session to a recorder, and both are kept for the sweeps that follow. Within a sweep, the
 * observer and the progress line share one set of counters, while a SweepFrame gathers the times,
 * range and adapter readings that the recorder needs beside the hosts. The sentence builders at
 * the top put a recording outcome into words for the user.
 */
#include "cli/scan_session.h"

#include "arp/arp_system.h"
#include "cli/progress_line.h"
#include "devices/sweep_spool.h"
#include "platform/adapters.h"

#include <cstdio>
#include <ctime>

namespace trellion::cli {
namespace {

// The progress line's counts and the engine's sentences, as the sweep reports them.
class TerminalObserver final : public sweep::SweepObserver
{
public:
    // Holds a reference to the counters, so they must outlive the observer.
    TerminalObserver(SweepCounters& counters, bool quiet) : m_counters(counters), m_quiet(quiet) {}
    void hostFound(const sweep::SweptHost&) override {}
    void hostNamed(const sweep::SweptHost&) override {}
    void progress(const sweep::SweepProgress& progress) override
    {
        m_counters.asked = progress.asked;
        m_counters.found = progress.found;
        m_counters.secondsLeft = progress.secondsLeft;
    }
    void notice(const std::string& sentence) override
    {
        if (!m_quiet) {
            std::fprintf(stderr, "trellion-scan: %s\n", sentence.c_str());
        }
    }

private:
    SweepCounters& m_counters;
    bool m_quiet;
};

} // namespace

sweep::SweepRequest sweepRequestOf(const ScanOptions& options)
{
    sweep::SweepRequest request;
    // Both ends are set together or not at all, so the engine never gets half a range.
    if (options.range) {
        request.first = options.range->first;
        request.last = options.range->second;
    }
    request.path = options.path;
    request.rate = options.rate;
    request.names = options.names;
    request.helperPath = options.helperPath;
    return request;
}

std::string keptSentence(const recording::SweepOutcome& outcome)
{
    std::string text = recording::continuedSentence(
        outcome.storeProblem.value_or(""),
        "this sweep is kept on this machine and recorded there later.");
    // One dropped sweep gives "The oldest kept sweep was dropped", three give "The oldest 3 kept
    // sweeps were dropped". MaxAge is in seconds, and dividing by 86400 gives whole days.
    if (outcome.spoolDropped > 0) {
        text += " The oldest " +
                (outcome.spoolDropped == 1
                     ? std::string("kept sweep was")
                     : std::to_string(outcome.spoolDropped) + " kept sweeps were") +
                " dropped: this machine keeps at most " +
                std::to_string(devices::SweepSpool::MaxSweeps) + " sweeps of the last " +
                std::to_string(devices::SweepSpool::MaxAge / 86400) + " days for a server.";
    }
    return text;
}

std::optional<std::string> replayedSentence(const recording::SweepOutcome& outcome,
                                            const std::string& location)
{
    const std::size_t count = outcome.replayed.size();
    if (count == 0) {
        return std::nullopt;
    }
    return (count == 1 ? std::string("1 sweep") : std::to_string(count) + " sweeps") +
           " kept on this machine " + (count == 1 ? "was" : "were") + " recorded in " + location +
           " before this one.";
}

std::string utcNow()
{
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    ::gmtime_r(&now, &parts);
    // The text takes 20 characters and a terminator, so 32 bytes leave room to spare.
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

std::unique_ptr<ScanSession> ScanSession::prepare(const ScanOptions& options,
                                                  recording::RecorderSettings recording,
                                                  std::string& error)
{
    // When this fails, error has been handed to the engine's prepare to fill, and no recorder is
    // made.
    std::unique_ptr<sweep::SweepSession> session =
        sweep::SweepSession::prepare(sweepRequestOf(options), sweep::systemSweepMachine(), error);
    if (!session) {
        return nullptr;
    }
    // The constructor is private, so std::make_unique could not call it.
    std::unique_ptr<ScanSession> scan(new ScanSession);
    scan->m_quiet = options.quiet;
    scan->m_session = std::move(session);
    // The registries are read from now on, while the first sweep runs.
    scan->m_recorder = std::make_unique<recording::SweepRecorder>(std::move(recording));
    if (!options.sensor.empty()) {
        scan->m_recorder->setSensor(options.sensor);
    }
    return scan;
}

FinishedSweep ScanSession::sweep(std::atomic<bool>& stop, bool showProgress)
{
    SweepCounters counters;
    FinishedSweep finished;
    ScanReport& report = finished.report;
    recording::SweepFrame frame;
    frame.started = std::time(nullptr);
    // Read before the sweep starts; with the second reading after it, the recorder gets the
    // adapters from both ends of the sweep.
    frame.conditions.adaptersAtStart = platform::systemAdapterSource().readAdapters();
    report.first = frame.first = m_session->first();
    report.last = frame.last = m_session->last();
    report.started = utcNow();
    TerminalObserver observer(counters, m_quiet);
    sweep::SweepSummary summary;
    {
        // This scope destroys the progress line as soon as the sweep returns, before the vendor
        // warning below can write to the same stream.
        std::optional<ProgressLine> progress;
        if (showProgress) {
            progress.emplace(stderr, counters, m_session->addressCount());
        }
        summary = m_session->sweep(observer, stop);
    }
    report.path = frame.path = arp::arpPathName(summary.path);
    frame.conditions.pathFailed = summary.pathFailed;
    report.seconds = std::chrono::duration<double>(summary.took).count();
    frame.gateway = m_session->gatewayInRange();
    // The flag is read after the sweep has returned, so a stop request that arrives as late as
    // this line still marks the sweep as stopped.
    frame.conditions.stopped = stop;
    // The sweep has just ended.
    frame.conditions.adaptersAtEnd = platform::systemAdapterSource().readAdapters();
    // The hosts are moved out of summary here; from now on they are read from the outcome, which
    // has their vendors.
    finished.outcome = m_recorder->finish(std::move(summary.hosts), frame);
    const recording::SweepOutcome& outcome = finished.outcome;
    // Warns at most once per session, so a watch does not repeat it. A sweep without hosts, or a
    // quiet one, leaves the flag unset.
    if (!outcome.vendorsRead && !outcome.hosts.empty() && !m_quiet && !m_vendorsWarned) {
        m_vendorsWarned = true;
        std::fprintf(stderr,
                     "trellion-scan: vendor names are left out: no IEEE registry was "
                     "found in %s (Debian package ieee-data).\n",
                     mac_vendors::DefaultRegistryDirectory);
    }
    for (const sweep::SweptHost& swept : outcome.hosts) {
        ScanHost host;
        // Assigning through the base reference fills the engine's part of the host; the members
        // that ScanHost adds keep their defaults.
        static_cast<sweep::SweptHost&>(host) = swept;
        report.hosts.push_back(std::move(host));
    }
    return finished;
}

} // namespace trellion::cli
