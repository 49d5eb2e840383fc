/*
 * Drives one scan from locking the window to unlocking it, and words the closing message. The
 * number of hosts in the sweep's summary decides both that message and whether the list is sorted,
 * the report enabled and the column width set.
 */
#include "ui/scan_run.h"

#include "sweep/sweep_session.h"

#include <cstdio>

namespace trellion::ui {

std::string finishMessage(int rows)
{
    char text[1024];
    if (rows > 0) {
        std::snprintf(text, sizeof text,
                      "Scanning is finished. Currently %d %s are connected to your network.", rows,
                      rows == 1 ? "system" : "systems");
    } else {
        std::snprintf(text, sizeof text,
                      "Scanning is finished. No system is currently connected to your Network");
    }
    return text;
}

int descriptionWidth(int rows)
{
    // 9 rows give 180 pixels, 10 rows give 163.
    return rows < 10 ? 180 : 163;
}

void RunScan(ScanWindow& window, sweep::SweepObserver& results, const RunServices& services,
             const std::function<SweepPlan()>& plan)
{
    window.lockControls();
    window.clearResults();
    window.setRunState(RunState::Running);
    const SweepPlan planned = plan();
    int rows = 0;
    // Without a resolver rows stays 0, so the run still shows the "No system" message and unlocks
    // the window.
    if (planned.resolver) {
        const std::unique_ptr<sweep::SweepSession> session = sweep::SweepSession::narrow(
            planned.range.start, planned.range.end, planned.resolver, services.local);
        const sweep::SweepSummary summary =
            session->sweep(results, services.stopRequested, services.names);
        window.sweepEnded(summary);
        rows = static_cast<int>(summary.hosts.size());
    }
    // This call waits for the user, so the controls stay locked until the message is dismissed.
    window.showFinishMessage(finishMessage(rows));
    window.unlockControls();
    if (rows == 0) {
        return;
    }
    window.sortByAddress();
    window.enableReport();
    window.setDescriptionWidth(descriptionWidth(rows));
}

} // namespace trellion::ui
