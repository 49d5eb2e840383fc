#pragma once

#include "scan/host_probe.h"
#include "scan/ipv4.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace trellion::scan {

// Where the window's run stands: none (Start begins one), starting (until the run has taken
// the window), running (Stop ends it), stopping (asked to stop, or ending by itself; Start
// waits for its end).
enum class RunState
{
    Idle,
    Starting,
    Running,
    Stopping,
};

// What a run does to the window. Implementations carry every call out on the UI thread;
// once the window is gone the calls do nothing.
class ScanWindow
{
public:
    virtual ~ScanWindow() = default;
    // Disables both radios, both address fields, Report and Close.
    virtual void lockControls() = 0;
    // Running once the window is locked and cleared (Start/Stop offers "Stop Scan").
    virtual void setRunState(RunState state) = 0;
    // Returns when the user dismissed the message.
    virtual void showFinishMessage(const std::string& text) = 0;
    // Radios and Close enabled, address fields when Manual is chosen, Start/Stop enabled
    // with the caption "Start Scan".
    virtual void unlockControls() = 0;
    // Rows by address ascending, with the ascending arrow on the address column.
    virtual void sortByAddress() = 0;
    virtual void enableReport() = 0;
    virtual void setDescriptionWidth(int pixels) = 0;
    // Every probe has ended, before the finish message: called on the run's own thread, which
    // may take its time here (the device store). stopped: not every address was asked.
    virtual void sweepEnded(bool stopped) { static_cast<void>(stopped); }
};

// A run probes at most this many addresses.
inline constexpr int MaxTargets = 256;

// The message shown when a run ends.
std::string finishMessage(int rows);

// The addresses a run probes: start to end, the .255 of the end never, at most MaxTargets.
std::vector<Ipv4> sweepAddresses(Ipv4 start, Ipv4 end);

// The range a run sweeps, as checked when Start was pressed.
struct AddressRange
{
    Ipv4 start = 0;
    Ipv4 end = 0;
};

struct ScanServices
{
    arp::ArpResolver& resolver;
    platform::NameLookup& names;
    const LocalNetworkInfo& local;
    const std::atomic<bool>& stopRequested;
};

// What a run sweeps and asks with, settled once the window is locked.
struct SweepPlan
{
    AddressRange range;
    std::shared_ptr<arp::ArpResolver> resolver; // none: nothing is probed
};

// What a run needs besides its range and resolver.
struct RunServices
{
    platform::NameLookup& names;
    const LocalNetworkInfo& local;
    const std::atomic<bool>& stopRequested;
};

// Starts a probe per address and waits for all of them, then the finish message. Returns the
// number of hosts found.
int SweepRange(ScanWindow& window, ResultsSink& results, const ScanServices& services,
               const AddressRange& range);

// The scan thread's whole run, from locking the window to sorting the results. `plan` is
// called once the window is locked, cleared and offers "Stop Scan": the window reads its locked
// fields there and makes the resolver, which can take a while (the helper program's start).
// A stop meanwhile ends the run as any stop does: nothing more is probed, the finish message
// counts what was found, the window is unlocked.
void RunScan(ScanWindow& window, ResultsSink& results, const RunServices& services,
             const std::function<SweepPlan()>& plan);

// The same with a range and a resolver known beforehand.
void RunScan(ScanWindow& window, ResultsSink& results, const ScanServices& services,
             const AddressRange& range);

} // namespace trellion::scan
