/*
 * Settles a range and an ARP path once, then runs any number of sweeps over them. prepare decides
 * between narrow and wide by the size of the range and leaves the session with either a resolver
 * or a wide path, perhaps with a helper already started. Each sweep puts a fresh tally between its
 * threads and the caller's observer, runs the narrow or the wide code through it, and reports the
 * summary last. A wide sweep on the helper path falls back to the kernel path when no helper
 * delivers a result.
 */
#include "sweep/sweep_session.h"

#include "names/name_chain.h"
#include "sweep/narrow_sweep.h"
#include "sweep/sweep_range.h"
#include "sweep/wide_run.h"

#include <map>
#include <mutex>

namespace trellion::sweep {
namespace {

// Gives the words that sweepWide puts in parentheses in its notice. Done is no refusal, so it
// shares the closing text with any value not listed.
const char* helperVerdictText(arp::HelperSweepVerdict verdict)
{
    switch (verdict) {
    case arp::HelperSweepVerdict::NotOnLink:
        return "the range is not on one network of the adapter it leaves from";
    case arp::HelperSweepVerdict::TooWide:
        return "it sweeps at most a /16";
    case arp::HelperSweepVerdict::RateOutOfBounds:
        return "the rate is outside its bounds";
    case arp::HelperSweepVerdict::AlreadyServing:
        return "it serves another sweep";
    case arp::HelperSweepVerdict::Done:
        break;
    }
    return "no reason given";
}

// A name lookup that never answers: a sweep without names asks nobody.
class NoNames final : public platform::NameLookup
{
public:
    std::optional<std::string> reverseLookup(const std::string&) override { return std::nullopt; }
};

// Passes every report on, keeps every named host and counts the questions and the answers.
class SweepTally final : public SweepObserver
{
public:
    explicit SweepTally(SweepObserver& observer) : m_observer(observer) {}

    void hostFound(const SweptHost& host) override
    {
        // A wide sweep reports its own progress, with an estimate, and m_asked stays 0 there;
        // counting its hosts here as well would send the observer reports of 0 asked.
        if (m_counting) {
            const int found = ++m_found;
            m_observer.progress({m_asked.load(), found, -1});
        }
        m_observer.hostFound(host);
    }
    void hostNamed(const SweptHost& host) override
    {
        {
            // The lock covers the map alone and is released before the observer is called, so a
            // slow observer does not keep other threads from storing their hosts. Keyed by
            // address, a host named twice is kept once, with its latest names.
            const std::lock_guard lock(m_mutex);
            m_hosts[host.address] = host;
        }
        m_observer.hostNamed(host);
    }
    void progress(const SweepProgress& progress) override { m_observer.progress(progress); }
    void notice(const std::string& sentence) override { m_observer.notice(sentence); }

    // The narrow sweep's questions, counted as they go out.
    void asked()
    {
        // The incremented value is kept in a local, so two threads asking at once report different
        // numbers, though their reports may reach the observer out of order.
        const int asked = ++m_asked;
        m_observer.progress({asked, m_found.load(), -1});
    }
    // Must be called before the probing threads start, since m_counting is a plain bool that they
    // read without a lock.
    void countAnswers() { m_counting = true; }
    std::vector<SweptHost> hosts() const
    {
        // The map is ordered by address, so the copy comes out sorted without a further step.
        const std::lock_guard lock(m_mutex);
        std::vector<SweptHost> hosts;
        hosts.reserve(m_hosts.size());
        for (const auto& [address, host] : m_hosts) {
            hosts.push_back(host);
        }
        return hosts;
    }

private:
    SweepObserver& m_observer;
    bool m_counting = false;
    std::atomic<int> m_asked{0};
    std::atomic<int> m_found{0};
    mutable std::mutex m_mutex;
    std::map<scan::Ipv4, SweptHost> m_hosts;
};

// The narrow sweep's resolver, counting each question as it goes out.
class CountingResolver final : public arp::ArpResolver
{
public:
    CountingResolver(arp::ArpResolver& inner, SweepTally& tally) : m_inner(inner), m_tally(tally) {}
    arp::ArpPath path() const override { return m_inner.path(); }
    arp::ArpAnswer resolve(uint32_t target, const std::atomic<bool>& stopRequested) override
    {
        // Counted before the question is passed on, so an address that never answers still shows
        // as asked.
        m_tally.asked();
        return m_inner.resolve(target, stopRequested);
    }

private:
    arp::ArpResolver& m_inner;
    SweepTally& m_tally;
};

} // namespace

// Each check returns nullptr with error set, and the order matters: the range must be known before
// its size can choose between wide and narrow, and its reach is checked before a path is chosen,
// so no helper is started for a range that cannot be swept.
std::unique_ptr<SweepSession> SweepSession::prepare(const SweepRequest& request,
                                                    SweepMachine& machine, std::string& error)
{
    std::unique_ptr<SweepSession> session(new SweepSession(machine));
    session->m_request = request;
    scan::LocalNetworkInfo& local = session->m_local;
    if (!machine.readLocalNetwork(local)) {
        error = "The network adapters of this machine cannot be read.";
        return nullptr;
    }
    RangeEnds range{request.first, request.last};
    // Only two zeros ask for the automatic range; a single zero is taken as a real end of the
    // range.
    if (request.first == 0 && request.last == 0) {
        auto automatic = automaticRange(local);
        if (const auto* sentence = std::get_if<std::string>(&automatic)) {
            error = *sentence;
            return nullptr;
        }
        range = std::get<RangeEnds>(automatic);
    }
    session->m_first = range.first;
    session->m_last = range.second;
    const std::string helper =
        request.helperPath.empty() ? machine.helperProgram() : request.helperPath;
    session->m_helperPath = helper;
    session->m_wide = rangeSize(range) > WindowSweepAddresses;
    if (session->m_wide) {
        const auto adapters = machine.readAdapters();
        // An adapter list that cannot be read is treated like one in which no adapter holds the
        // range.
        if (!adapters || !networkHolding(range, *adapters)) {
            error = "No network adapter of this machine holds all of " + session->rangeText() +
                    "; a range wider than a /24 must lie inside the network of one adapter.";
            return nullptr;
        }
        // The first sweep's helper is started now, so that one that cannot serve says so
        // before anything is swept.
        const arp::ArpPathVerdict verdict = arp::chooseArpPath(
            request.path, helper,
            {[&] { return machine.rawOpens(); },
             [&](const std::string& path) -> std::optional<arp::HelperUnavailable> {
                 // Trying the helper path already starts the helper, and it is kept in the session
                 // because sweepWide hands the first sweep to it.
                 WideHelperStart started = machine.startWideHelper(path);
                 session->m_helper = std::move(started.helper);
                 return session->m_helper ? std::nullopt : std::optional(started.why);
             }});
        if (!verdict.refusal.empty()) {
            error = verdict.refusal;
            return nullptr;
        }
        session->m_widePath = verdict.path;
        return session;
    }
    const std::vector<scan::Ipv4> addresses = sweepAddresses(range.first, range.second);
    // One end on the link is enough here, whereas a wide range must lie wholly inside one
    // adapter's network.
    if (addresses.empty() ||
        (!machine.onLink(addresses.front()) && !machine.onLink(addresses.back()))) {
        error = "No network adapter of this machine is on " + session->rangeText() +
                ", so ARP cannot reach it (it lies behind a router or no route leads there).";
        return nullptr;
    }
    // Both callbacks write to this variable, so the attempt that proves a path usable also leaves
    // the resolver for it.
    std::unique_ptr<arp::ArpResolver> resolver;
    const arp::ArpPathVerdict verdict =
        arp::chooseArpPath(request.path, helper,
                           {[&] {
                                resolver = machine.rawResolver();
                                return resolver != nullptr;
                            },
                            [&](const std::string& path) -> std::optional<arp::HelperUnavailable> {
                                arp::HelperStart started = machine.helperResolver(path);
                                resolver = std::move(started.resolver);
                                return resolver ? std::nullopt : std::optional(started.why);
                            }});
    if (!verdict.refusal.empty()) {
        error = verdict.refusal;
        return nullptr;
    }
    // The kernel path has no callback to try it, so its resolver is made only once the verdict is
    // known.
    if (verdict.path == arp::ArpPath::Kernel) {
        resolver = machine.kernelResolver();
    }
    session->m_resolver = std::move(resolver);
    return session;
}

// Takes range and resolver as given, without the checks of prepare. m_wide stays false whatever
// the size of the range, and resolver must not be null, since path() and sweep() dereference it.
std::unique_ptr<SweepSession> SweepSession::narrow(scan::Ipv4 start, scan::Ipv4 end,
                                                   std::shared_ptr<arp::ArpResolver> resolver,
                                                   const scan::LocalNetworkInfo& local,
                                                   SweepMachine& machine)
{
    std::unique_ptr<SweepSession> session(new SweepSession(machine));
    session->m_first = start;
    session->m_last = end;
    session->m_local = local;
    session->m_resolver = std::move(resolver);
    return session;
}

std::string SweepSession::rangeText() const
{
    return scan::ipv4ToText(m_first) + "-" + scan::ipv4ToText(m_last);
}

int SweepSession::addressCount() const
{
    return static_cast<int>(m_wide ? rangeSize({m_first, m_last})
                                   : sweepAddresses(m_first, m_last).size());
}

arp::ArpPath SweepSession::path() const
{
    return m_wide ? m_widePath : m_resolver->path();
}

std::optional<scan::Ipv4> SweepSession::gatewayInRange() const
{
    return scan::gatewayInRange(m_local, m_first, m_last);
}

SweepSummary SweepSession::sweep(SweepObserver& observer, const std::atomic<bool>& stop)
{
    if (!m_request.names) {
        NoNames none;
        return sweep(observer, stop, NameSources{none});
    }
    // Every source's name, as the window gives them (DNS, else mDNS, else NetBIOS); a chain
    // of its own for each sweep, so that a host that is not asked has no names of an earlier one.
    names::NameChain chain(m_machine.dns(), m_machine.nearbyNames());
    // The chain is a local that the sources refer to; it outlives their use because the inner
    // sweep returns only when the sweep is over.
    return sweep(observer, stop, NameSources{chain, &chain});
}

SweepSummary SweepSession::sweep(SweepObserver& observer, const std::atomic<bool>& stop,
                                 const NameSources& names)
{
    const auto start = m_machine.now();
    // A new tally for each sweep, so that the counts and hosts of a watch's earlier sweeps do not
    // carry over.
    SweepTally tally(observer);
    SweepSummary summary;
    summary.path = path();
    if (m_wide) {
        // summary.path goes in by reference, so a fall back to the kernel path shows in the
        // summary. The hosts come from the returned list; the tally only passes reports on here.
        const std::optional<std::vector<SweptHost>> hosts = runWideSweep(
            [&](scan::Ipv4 first, scan::Ipv4 last, const arp::SweepPlanSettings& settings,
                const std::atomic<bool>& stopping, const arp::WideSweep::Progress& progress) {
                return sweepWide(first, last, settings, stopping, progress, summary.path, tally);
            },
            m_first, m_last, m_request.rate, names, m_local, stop, tally);
        // The path was checked when the session was prepared; should it have gone since, the
        // sweep finds nothing rather than failing halfway through a watch.
        summary.pathFailed = !hosts;
        if (hosts) {
            summary.hosts = *hosts;
            summary.took = m_machine.now() - start;
        }
    } else {
        tally.countAnswers();
        CountingResolver counting(*m_resolver, tally);
        SweepRange(ProbeContext{counting, names, m_local, tally, stop}, m_first, m_last);
        summary.hosts = tally.hosts();
        summary.took = m_machine.now() - start;
    }
    // Read after the sweep has ended, so a stop that came during the last lookups also marks the
    // summary as stopped.
    summary.stopped = stop.load();
    // Goes straight to the caller's observer: the tally does not forward sweepEnded, and a call
    // through it would be lost.
    observer.sweepEnded(summary);
    return summary;
}

// Runs the raw and kernel paths directly through the machine. On the helper path it tries the
// early helper, then one fresh helper, then the kernel, and sets used when it ends up there.
std::optional<arp::WideSweepResult>
SweepSession::sweepWide(scan::Ipv4 first, scan::Ipv4 last, const arp::SweepPlanSettings& settings,
                        const std::atomic<bool>& stop, const arp::WideSweep::Progress& progress,
                        arp::ArpPath& used, SweepObserver& observer)
{
    if (m_widePath != arp::ArpPath::Helper) {
        return m_machine.wideSweep(m_widePath, first, last, settings, stop, progress);
    }
    // Each helper runs one sweep: a watch starts one for every sweep after the first. The one
    // started with the session may have ended meanwhile (it lingers a few seconds for its
    // sweep): then a fresh one is started.
    std::unique_ptr<WideHelper> early = std::move(m_helper);
    // With an early helper the attempts are 0 and 1; without one only attempt 1 runs. So at most
    // one new helper is started per sweep, and m_helper is empty from the first sweep on.
    for (int attempt = early ? 0 : 1; attempt < 2; ++attempt) {
        std::unique_ptr<WideHelper> helper =
            attempt == 0 ? std::move(early) : m_machine.startWideHelper(m_helperPath).helper;
        if (!helper) {
            break;
        }
        arp::HelperRangeOutcome outcome = helper->run(first, last, settings, stop, progress);
        if (outcome.result) {
            return outcome.result;
        }
        // A refusal ends the attempts, as a fresh helper would be given the same range and rate.
        // No result with the verdict Done is a breakdown instead, and the loop goes on to the next
        // attempt, if one is left.
        if (outcome.verdict != arp::HelperSweepVerdict::Done) {
            observer.notice(std::string("the ARP helper refused this sweep (") +
                            helperVerdictText(outcome.verdict) +
                            "); the kernel path sweeps it instead.");
            break;
        }
    }
    // A helper that cannot serve or breaks down costs time, not hosts.
    used = arp::ArpPath::Kernel;
    // m_widePath is left unchanged, so the next sweep of the session tries the helper again.
    return m_machine.wideSweep(arp::ArpPath::Kernel, first, last, settings, stop, progress);
}

} // namespace trellion::sweep
