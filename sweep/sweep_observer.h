#pragma once

#include "arp/shared/arp_resolver.h"
#include "sweep/swept_host.h"

#include <chrono>
#include <string>
#include <vector>

namespace trellion::sweep {

// How far a sweep has come.
struct SweepProgress
{
    int asked = 0;        // addresses whose ARP question has gone out
    int found = 0;        // hosts that answered
    int secondsLeft = -1; // estimated by the wide sweep; -1: no estimate
};

// What one sweep gave.
struct SweepSummary
{
    std::vector<SweptHost> hosts; // every host that answered, with its names, by address
    bool stopped = false;         // a stop came: not every address may have been asked
    bool pathFailed = false;      // the path could not carry the sweep out: it found nothing
    arp::ArpPath path = arp::ArpPath::Other; // the path the sweep ended up taking
    // From the start of the sweep to its last name; zero when the path failed.
    std::chrono::steady_clock::duration took{};
};

// Hears what a sweep finds while it runs. Called from any of the sweep's threads at once;
// implementations never make the sweep wait for a window.
class SweepObserver
{
public:
    virtual ~SweepObserver() = default;
    // A host answered: its address, MAC address and role; no names yet.
    virtual void hostFound(const SweptHost& host) = 0;
    // The host's names were looked up (or not asked): the whole host.
    virtual void hostNamed(const SweptHost& host) = 0;
    virtual void progress(const SweepProgress& progress) { static_cast<void>(progress); }
    // A sentence for the user about how the sweep runs (a helper that refused it).
    virtual void notice(const std::string& sentence) { static_cast<void>(sentence); }
    // Every probe and lookup has ended; on the thread that sweeps, before the sweep returns.
    virtual void sweepEnded(const SweepSummary& summary) { static_cast<void>(summary); }
};

} // namespace trellion::sweep
