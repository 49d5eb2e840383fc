#include "cli/watch.h"

#include "cli/scan_session.h"
#include "cli/store_formats.h"
#include "devices/device_store.h"
#include "notify/desktop_notifier.h"

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <pthread.h>
#include <thread>

namespace trellion::cli {
namespace {

// SIGINT and SIGTERM, taken by one thread of their own (sigwait), so that the sweep's threads
// never see them; SIGUSR2 from the watch itself ends that thread.
class StopSignals final
{
public:
    StopSignals()
    {
        sigemptyset(&m_set);
        for (const int signal : {SIGINT, SIGTERM, SIGUSR2}) {
            sigaddset(&m_set, signal);
        }
        pthread_sigmask(SIG_BLOCK, &m_set, nullptr);
        m_thread = std::thread([this] {
            int signal = 0;
            sigwait(&m_set, &signal);
            {
                const std::lock_guard lock(m_mutex);
                stop = true;
            }
            m_wake.notify_all();
        });
    }
    ~StopSignals()
    {
        if (!stop) {
            pthread_kill(m_thread.native_handle(), SIGUSR2);
        }
        m_thread.join();
    }
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // Waits until then or a stop; true when stopped.
    bool waitUntil(std::chrono::steady_clock::time_point then)
    {
        std::unique_lock lock(m_mutex);
        return m_wake.wait_until(lock, then, [this] { return stop.load(); });
    }

    std::atomic<bool> stop{false};

private:
    sigset_t m_set{};
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::thread m_thread;
};

} // namespace

int runWatch(const ScanOptions& options)
{
    constexpr int ExitCannotSweep = 3;
    constexpr int ExitStore = 4;
    // Before any thread starts, so that every thread inherits the blocked signals.
    StopSignals signals;

    const std::string location = devices::storeLocation(options.storeLocation);
    const std::atomic<bool>& stop = signals.stop;
    std::string error;
    const auto notifier = [&stop] {
        return notify::makeSessionNotifier(&stop);
    };
    std::unique_ptr<ScanSession> session = ScanSession::prepare(
        options, {location, mac_vendors::DefaultRegistryDirectory, notifier}, error);
    if (!session) {
        std::fprintf(stderr, "trellion-scan: %s\n", error.c_str());
        return ExitCannotSweep;
    }
    recording::SweepRecorder& recorder = session->recorder();
    // A stop request also ends a wait on a store's server.
    devices::ServerWaits waits;
    waits.stop = &stop;
    recorder.setServerWaits(waits);
    const auto stopsOn = [](const std::string& problem) {
        std::fprintf(stderr, "trellion-scan: %s A watch records every sweep, so it stops.\n",
                     problem.c_str());
        return ExitStore;
    };
    // A server that cannot be reached now may be later: the sweeps are kept on this machine
    // meanwhile. Any other problem is the user's to mend.
    if (const std::optional<devices::StoreError> failed = recorder.openStore()) {
        if (!devices::isServerLocation(location) || !recording::isUnreachable(*failed)) {
            return stopsOn(failed->message);
        }
        std::fprintf(stderr, "trellion-scan: %s\n",
                     recording::continuedSentence(failed->message,
                                                  "sweeps are kept on this machine and recorded "
                                                  "there once it can be reached.")
                         .c_str());
    }
    if (!options.quiet) {
        std::fprintf(stderr,
                     "trellion-scan: watching %s every %lld s, recorded in %s as sensor %s.\n",
                     session->rangeText().c_str(), options.everySeconds, location.c_str(),
                     recorder.sensor().empty() ? "(none)" : recorder.sensor().c_str());
    }
    while (!stop) {
        const auto roundStart = std::chrono::steady_clock::now();
        const recording::SweepOutcome outcome = session->sweep(signals.stop, false).outcome;
        if (outcome.storeReplaced) {
            std::fprintf(stderr,
                         "trellion-scan: the device store %s was deleted or replaced; the watch "
                         "records in the file at that path from now on.\n",
                         location.c_str());
        }
        // The kept sweeps recorded first: their events, with their own times, before this
        // sweep's; they notify nobody, being old news.
        if (const auto replayed = replayedSentence(outcome, location); replayed && !options.quiet) {
            std::fprintf(stderr, "trellion-scan: %s\n", replayed->c_str());
        }
        for (const devices::RecordedSweep& kept : outcome.replayed) {
            for (const devices::DeviceEvent& event : kept.events) {
                std::printf("%s\n", eventLine(event).c_str());
            }
        }
        std::fflush(stdout);
        if (outcome.storeUnopened) {
            return stopsOn(*outcome.storeProblem);
        }
        if (outcome.spooled) {
            std::fprintf(stderr, "trellion-scan: %s\n", keptSentence(outcome).c_str());
        } else if (outcome.storeProblem) {
            std::fprintf(stderr, "trellion-scan: %s This sweep is not recorded.\n",
                         outcome.storeProblem->c_str());
        } else if (outcome.recorded) {
            for (const devices::DeviceEvent& event : outcome.recorded->events) {
                std::printf("%s\n", eventLine(event).c_str());
            }
            std::fflush(stdout);
        }
        // A watch asked to stop tells nobody; the events are printed either way.
        if (outcome.notification && !stop &&
            recorder.tell(*outcome.notification) == recording::Told::FirstFailure &&
            !options.quiet && !stop) {
            std::fprintf(stderr, "trellion-scan: no desktop notification service answers "
                                 "on the session bus; events are only printed.\n");
        }
        if (signals.waitUntil(roundStart + std::chrono::seconds(options.everySeconds))) {
            break;
        }
    }
    return 0;
}

} // namespace trellion::cli
