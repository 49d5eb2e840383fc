// The Start/Stop command of the main window and the window as a scan run sees it.
#include "ui/main_window.h"

#include "arp/arp_system.h"
#include "names/name_chain.h"
#include "recording/sweep_recorder.h"
#include "results/channel_results_sink.h"
#include "results/scan_results.h"
#include "results/ui_channel.h"
#include "ui/controls/address_field.h"
#include "ui/scan_run.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <ctime>
#include <functional>
#include <optional>
#include <system_error>
#include <thread>

using namespace Qt::StringLiterals;

namespace trellion::ui {
namespace {

// The window's controls as a run uses them: every call is carried out on the UI thread
// through the channel, and does nothing once the window has closed it.
class MainWindowScanView final : public ScanWindow
{
public:
    MainWindowScanView(MainWindow& dialog, std::shared_ptr<results::UiChannel> channel,
                       results::ChannelResultsSink& results, RunState* state)
        : m_dialog(&dialog), m_channel(std::move(channel)), m_results(results), m_state(state)
    {}

    void lockControls() override
    {
        onWindow([](MainWindow& d) {
            for (QWidget* control : std::initializer_list<QWidget*>{
                     d.AutomaticRadio, d.ManualRadio, d.ReportButton, d.CloseButton,
                     d.RangeStartAddress, d.RangeEndAddress}) {
                control->setEnabled(false);
            }
        });
    }
    void clearResults() override { m_results.clear(); }
    void setRunState(RunState state) override
    {
        onWindow([this, state](MainWindow& d) {
            *m_state = state;
            if (state == RunState::Running) {
                d.StartStopButton->setText(u"Stop Scan"_s);
            }
        });
    }
    void showFinishMessage(const std::string& text) override
    {
        onWindow([&](MainWindow& d) {
            d.services().messages->showInformation(&d, QString::fromStdString(text));
        });
    }
    void unlockControls() override
    {
        onWindow([this](MainWindow& d) {
            d.AutomaticRadio->setEnabled(true);
            d.ManualRadio->setEnabled(true);
            d.CloseButton->setEnabled(true);
            d.RangeStartAddress->setEnabled(d.ManualRadio->isChecked());
            d.RangeEndAddress->setEnabled(d.ManualRadio->isChecked());
            d.StartStopButton->setEnabled(true);
            d.StartStopButton->setText(u"Start Scan"_s);
            // Sorting and Report still follow: a press starts nothing yet.
            *m_state = RunState::Stopping;
        });
    }
    void sortByAddress() override
    {
        onWindow([](MainWindow& d) {
            d.ResultsList->SortByColumn(0, true);
            d.ResultsList->ShowSortIndicator(0, true);
        });
    }
    void enableReport() override
    {
        onWindow([](MainWindow& d) { d.ReportButton->setEnabled(true); });
    }
    void setDescriptionWidth(int pixels) override
    {
        onWindow([pixels](MainWindow& d) { d.ResultsList->setColumnWidth(3, pixels); });
    }
    void sweepEnded(const sweep::SweepSummary& summary) override
    {
        if (m_sweepEnded) {
            m_sweepEnded(summary);
        }
    }
    // Called on the run's thread when its probes have ended.
    void setSweepEnded(std::function<void(const sweep::SweepSummary&)> task)
    {
        m_sweepEnded = std::move(task);
    }
    void tellStoreProblem(const std::string& text)
    {
        onWindow([&](MainWindow& d) { d.tellStoreProblem(QString::fromStdString(text)); });
    }
    void tellSweepsKept(const std::string& problem)
    {
        onWindow([&](MainWindow& d) { d.tellSweepsKept(QString::fromStdString(problem)); });
    }
    // What the locked address fields hold: the range the run sweeps. None once the window is
    // gone.
    std::optional<AddressRange> lockedRange()
    {
        std::optional<AddressRange> range;
        onWindow([&](MainWindow& d) {
            range = AddressRange{d.RangeStartAddress->address(), d.RangeEndAddress->address()};
        });
        return range;
    }
    // After the run's last step: only now may Start begin another run. The controls are
    // unlocked earlier, and a press between the two must not start a run beside this one.
    void endRun()
    {
        onWindow([this](MainWindow&) { *m_state = RunState::Idle; });
    }

private:
    template <typename Task> void onWindow(Task&& task)
    {
        m_channel->call([&] {
            if (m_dialog) {
                task(*m_dialog);
            }
        });
    }

    QPointer<MainWindow> m_dialog; // read on the UI thread only
    std::shared_ptr<results::UiChannel> m_channel;
    results::ChannelResultsSink& m_results;
    RunState* m_state; // the dialog's, written on the UI thread only
    std::function<void(const sweep::SweepSummary&)> m_sweepEnded;
};

// Everything one run needs, kept alive by the scan thread for as long as it runs.
struct ScanRun
{
    ScanRun(MainWindow& window, std::shared_ptr<results::UiChannel> runChannel, RunState* state,
            std::shared_ptr<std::atomic<bool>> stop)
        : channel(std::move(runChannel)), sink(channel, window.results()),
          view(window, channel, sink, state), makeResolver(window.services().arpResolver),
          dns(*window.services().names), adapters(*window.services().adapters),
          local(window.localNetwork()), stopRequested(std::move(stop))
    {
        const WindowServices& services = window.services();
        if (services.nearbyNames) {
            chain.emplace(dns, *services.nearbyNames);
        }
        if (services.recording) {
            recorder.emplace(*services.recording);
            view.setSweepEnded([this](const sweep::SweepSummary& summary) { afterSweep(summary); });
        }
    }

    // The name a probe shows: every source's, or reverse DNS alone.
    sweep::NameSources names()
    {
        return chain ? sweep::NameSources{*chain, &*chain} : sweep::NameSources{dns};
    }

    // Once the window is locked: the range its fields hold, and the resolver. Making that one
    // here, on the scan thread, keeps the window answering while the helper program starts,
    // which can take up to its greeting's time limit; Stop Scan is offered meanwhile.
    SweepPlan plan()
    {
        const std::optional<AddressRange> range = view.lockedRange();
        if (!range) {
            return {}; // the window is gone
        }
        frame.started = std::time(nullptr);
        frame.first = range->start;
        frame.last = range->end;
        frame.gateway = scan::gatewayInRange(local, range->start, range->end);
        frame.conditions.adaptersAtStart = adapters.readAdapters();
        std::shared_ptr<arp::ArpResolver> resolver = makeResolver();
        if (resolver) {
            frame.path = arp::arpPathName(resolver->path());
        }
        return {*range, std::move(resolver)};
    }

    // On the scan thread, before the finish message: the sweep is recorded and every row gets
    // its facts through the channel, like any other news of the run. What the user is told
    // besides waits for the finish message (afterRun).
    void afterSweep(const sweep::SweepSummary& summary)
    {
        frame.conditions.stopped = summary.stopped;
        frame.conditions.adaptersAtEnd = adapters.readAdapters();
        recording::SweepOutcome outcome = recorder->finish(summary.hosts, frame);
        for (auto& [address, facts] : outcome.facts) {
            sink.hostFacts(address, std::move(facts));
        }
        // A sweep kept on this machine for an unreachable server is not lost: said apart.
        (outcome.spooled ? keptProblem : storeProblem) = std::move(outcome.storeProblem);
        notification = std::move(outcome.notification);
    }

    // On the scan thread after the finish message, the unlock, the sort and Report: a store
    // that cannot be used is said (once per window), the run ends, and only then goes the
    // sweep's notification to the desktop, which may take the notifier's bounds when the bus
    // or its server hangs; nothing of the window waits for it, and a window closed meanwhile
    // ends the process without waiting either.
    void afterRun()
    {
        if (storeProblem) {
            view.tellStoreProblem(*storeProblem);
        }
        if (keptProblem) {
            view.tellSweepsKept(*keptProblem);
        }
        view.endRun();
        if (notification) {
            recorder->tell(*notification);
        }
    }

    std::shared_ptr<results::UiChannel> channel;
    results::ChannelResultsSink sink; // what the run reports goes through here to the list
    MainWindowScanView view;
    std::function<std::shared_ptr<arp::ArpResolver>()> makeResolver;
    platform::NameLookup& dns;
    platform::AdapterSource& adapters;
    const scan::LocalNetworkInfo local;
    const std::shared_ptr<std::atomic<bool>> stopRequested;
    std::optional<names::NameChain> chain;
    std::optional<recording::SweepRecorder> recorder;
    recording::SweepFrame frame;
    std::optional<std::string> storeProblem;
    std::optional<std::string> keptProblem; // the server's, for a sweep kept on this machine
    std::optional<notify::Notification> notification;
};

} // namespace

void MainWindow::OnStartStop()
{
    if (m_runState == RunState::Running) {
        m_runState = RunState::Stopping;
        StartStopButton->setEnabled(false);
        StartStopButton->setText(u"Stopping..."_s);
        *m_stopRequested = true;
        return;
    }
    if (m_runState != RunState::Idle) {
        return; // a run is starting or ending: never a second one beside it
    }
    *m_stopRequested = false;
    if (ManualRadio->isChecked() &&
        !ValidateManualRange(RangeStartAddress->address(), RangeEndAddress->address())) {
        return;
    }
    SaveSettings();
    startScanThread();
}

void MainWindow::startScanThread()
{
    if (!m_services.arpResolver || m_services.names == nullptr) {
        return;
    }
    auto run = std::make_shared<ScanRun>(*this, m_channel, &m_runState, m_stopRequested);
    m_runState = RunState::Starting;
    try {
        std::thread([run] {
            RunScan(run->view, run->sink,
                    RunServices{run->names(), run->local, *run->stopRequested},
                    [&run] { return run->plan(); });
            run->afterRun();
        }).detach();
    } catch (const std::system_error&) {
        m_runState = RunState::Idle; // no thread, no run
    }
}

} // namespace trellion::ui
