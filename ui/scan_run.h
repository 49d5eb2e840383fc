#pragma once

#include "arp/shared/arp_resolver.h"
#include "scan/ipv4.h"
#include "scan/local_network.h"
#include "sweep/host_naming.h"
#include "sweep/sweep_observer.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>

// The window's run of a sweep, without widgets: what it does to the window around the sweep.
namespace trellion::ui {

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
    // The last run's rows go.
    virtual void clearResults() = 0;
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
    // may take its time here (the device store).
    virtual void sweepEnded(const sweep::SweepSummary& summary) { static_cast<void>(summary); }
};

// The message shown when a run ends.
std::string finishMessage(int rows);

// The description column's width once a run found rows: narrower when a scroll bar comes.
int descriptionWidth(int rows);

// The range a run sweeps, as checked when Start was pressed.
struct AddressRange
{
    scan::Ipv4 start = 0;
    scan::Ipv4 end = 0;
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
    sweep::NameSources names;
    const scan::LocalNetworkInfo& local;
    const std::atomic<bool>& stopRequested;
};

// The scan thread's whole run: lock the window, clear the list, sweep (results hears every
// host), the finish message, unlock, sort. `plan` is called once the window is locked, cleared
// and offers "Stop Scan": the window reads its locked fields there and makes the resolver,
// which can take a while (the helper program's start). A stop meanwhile ends the run as any
// stop does: nothing more is probed, the finish message counts what was found, the window is
// unlocked.
void RunScan(ScanWindow& window, sweep::SweepObserver& results, const RunServices& services,
             const std::function<SweepPlan()>& plan);

} // namespace trellion::ui
