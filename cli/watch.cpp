#include "cli/watch.h"

#include "cli/scan_session.h"
#include "cli/store_formats.h"
#include "cli/sweep_record.h"
#include "devices/device_store.h"
#include "notify/desktop_notifier.h"
#include "notify/sweep_notification.h"

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <ctime>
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

// One notification per sweep when a session bus and a notification service are there; the
// events are printed either way. A service that comes later is found at the next sweep. Every
// wait on the bus is bounded and ends at a stop request, so a bus or server that hangs delays
// a round by one bounded attempt at most and never holds up the end of the watch.
class Notices final
{
public:
    Notices(bool quiet, const std::atomic<bool>& stop) : m_quiet(quiet), m_stop(stop) {}

    void tell(const std::vector<devices::DeviceEvent>& events)
    {
        const std::optional<notify::Notification> notice = notify::sweepNotification(events);
        if (!notice || m_stop) {
            return;
        }
        if (!m_notifier) {
            m_notifier = notify::makeSessionNotifier(&m_stop);
        }
        const bool sent = m_notifier && m_notifier->send(*notice);
        if (!sent) {
            m_notifier.reset();
            if (!m_quiet && !m_said && !m_stop) {
                std::fprintf(stderr, "trellion-scan: no desktop notification service answers "
                                     "on the session bus; events are only printed.\n");
                m_said = true;
            }
        }
    }

private:
    bool m_quiet;
    const std::atomic<bool>& m_stop;
    bool m_said = false;
    std::unique_ptr<notify::DesktopNotifier> m_notifier;
};

} // namespace

int runWatch(const ScanOptions& options)
{
    constexpr int ExitCannotSweep = 3;
    constexpr int ExitStore = 4;
    // Before any thread starts, so that every thread inherits the blocked signals.
    StopSignals signals;

    std::string error;
    std::unique_ptr<ScanSession> session = ScanSession::prepare(options, error);
    if (!session) {
        std::fprintf(stderr, "trellion-scan: %s\n", error.c_str());
        return ExitCannotSweep;
    }
    const std::string path =
        options.storePath.empty() ? devices::defaultStorePath() : options.storePath;
    auto opened = devices::DeviceStore::open(path);
    if (const auto* failed = std::get_if<devices::StoreError>(&opened)) {
        std::fprintf(stderr, "trellion-scan: %s A watch records every sweep, so it stops.\n",
                     failed->message.c_str());
        return ExitStore;
    }
    auto store = std::get<std::unique_ptr<devices::DeviceStore>>(std::move(opened));
    if (!options.quiet) {
        std::fprintf(stderr, "trellion-scan: watching %s every %lld s, recorded in %s.\n",
                     session->rangeText().c_str(), options.everySeconds, path.c_str());
    }
    Notices notices(options.quiet, signals.stop);
    while (!signals.stop) {
        const auto roundStart = std::chrono::steady_clock::now();
        const devices::Time started = std::time(nullptr);
        ScanReport report = session->sweep(signals.stop, false);
        if (store->replaced()) {
            std::fprintf(stderr,
                         "trellion-scan: the device store %s was deleted or replaced; the watch "
                         "records in the file at that path from now on.\n",
                         path.c_str());
            auto reopened = devices::DeviceStore::open(path);
            if (const auto* failed = std::get_if<devices::StoreError>(&reopened)) {
                std::fprintf(stderr,
                             "trellion-scan: %s A watch records every sweep, so it stops.\n",
                             failed->message.c_str());
                return ExitStore;
            }
            store = std::get<std::unique_ptr<devices::DeviceStore>>(std::move(reopened));
        }
        auto recorded = store->record(sweepRecordOf(
            report, started, sweepConditions(report, signals.stop), session->gatewayInRange()));
        if (const auto* failed = std::get_if<devices::StoreError>(&recorded)) {
            std::fprintf(stderr, "trellion-scan: %s This sweep is not recorded.\n",
                         failed->message.c_str());
        } else {
            const std::vector<devices::DeviceEvent>& events =
                std::get<devices::RecordedSweep>(recorded).events;
            for (const devices::DeviceEvent& event : events) {
                std::printf("%s\n", eventLine(event).c_str());
            }
            std::fflush(stdout);
            notices.tell(events);
        }
        if (signals.waitUntil(roundStart + std::chrono::seconds(options.everySeconds))) {
            break;
        }
    }
    return 0;
}

} // namespace trellion::cli
