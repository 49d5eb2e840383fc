/*
 * Runs a wide sweep in two stages: the sweeper finds all hosts first, then a small pool of threads
 * looks up their names. The observer hears every host found before the first one is named. The
 * workers share the host list and an index guarded by a mutex, and the list is sorted once they
 * have all been joined.
 */
#include "sweep/wide_run.h"

#include <algorithm>
#include <mutex>
#include <thread>

namespace trellion::sweep {

std::optional<std::vector<SweptHost>>
runWideSweep(const WideSweeper& sweeper, scan::Ipv4 first, scan::Ipv4 last, int rate,
             const NameSources& names, const scan::LocalNetworkInfo& local,
             const std::atomic<bool>& stopRequested, SweepObserver& observer)
{
    arp::SweepPlanSettings settings;
    if (rate > 0) {
        settings.rate = rate;
    }
    SweepProgress latest;
    const std::optional<arp::WideSweepResult> swept =
        sweeper(first, last, settings, stopRequested, [&](const arp::WideSweepProgress& progress) {
            // Rounded up to whole seconds: 1 gives 1, 1001 gives 2, and only 0 shows as 0.
            latest = {progress.asked, progress.found,
                      static_cast<int>((progress.timeLeft.count() + 999) / 1000)};
            observer.progress(latest);
        });
    if (!swept) {
        return std::nullopt;
    }
    std::vector<SweptHost> hosts;
    hosts.reserve(swept->hosts.size());
    for (const arp::WideSweepHost& answered : swept->hosts) {
        SweptHost host;
        host.address = answered.address;
        host.mac = answered.mac;
        host.role = roleOf(answered.address, local);
        observer.hostFound(host);
        hosts.push_back(std::move(host));
    }
    // The sweep's estimate ends with it; the names follow.
    latest.secondsLeft = -1;
    observer.progress(latest);

    // The names: a fixed number of workers take the hosts in turn.
    std::mutex mutex;
    std::size_t next = 0;
    const auto worker = [&] {
        for (;;) {
            std::size_t index = 0;
            {
                const std::lock_guard lock(mutex);
                // The list no longer grows once the workers run, so its size can be compared here
                // and references into it stay valid.
                if (next == hosts.size()) {
                    return;
                }
                index = next++;
            }
            SweptHost& host = hosts[index]; // this worker's alone
            // A stop does not end this loop: nameHost is given the flag, and each host found is
            // still reported as named.
            nameHost(host, names, local, stopRequested);
            observer.hostNamed(host);
        }
    };
    std::vector<std::thread> workers;
    // 3 hosts start 3 threads, 40 start 16, and an empty list starts none.
    const std::size_t count = std::min(hosts.size(), static_cast<std::size_t>(NameLookupsInFlight));
    for (std::size_t i = 0; i < count; ++i) {
        workers.emplace_back(worker);
    }
    for (std::thread& thread : workers) {
        // The workers write through references into hosts, so all must have ended before the sort
        // moves its elements.
        thread.join();
    }
    std::stable_sort(hosts.begin(), hosts.end(),
                     [](const SweptHost& a, const SweptHost& b) { return a.address < b.address; });
    return hosts;
}

} // namespace trellion::sweep
