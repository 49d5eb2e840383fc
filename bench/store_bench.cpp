// The device store under load, on a private PostgreSQL server and on SQLite side by side, on
// demand (docs/performance.md, bench/store_bench.sh); no network is touched:
//   trellion_store_bench sensors [--sensors N] [--rounds N] [--period-ms MS] [--dir DIR]
//       N sensors (50), each its own /24 and its own store connection on a thread of its own,
//       record a sweep at the same moments every period (10 s) for the rounds (6); the three
//       backends (one server database, one SQLite file for all, a file each) take turns within
//       each period. Every recording's events are checked against the ones its changes make.
//   trellion_store_bench inventory --scan TRELLION_SCAN [--networks N] [--devices N]
//                                  [--runs N] [--dir DIR]
//       fills a store of N networks (400) of N devices (250) on each backend, then times
//       "trellion-scan devices --all-networks -f csv" as a whole process, the backends taking
//       turns run by run.
#include "bench/inventory_fill.h"
#include "bench/process_timing.h"
#include "bench/sensor_load.h"
#include "bench/stop_request.h"
#include "devices/device_store.h"
#include "devices/store_errors.h"
#include "support/private_postgres.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sqlite3.h>
#include <string>
#include <thread>
#include <vector>

using namespace trellion;
using namespace trellion::bench;

namespace {

// A server as one is run for real: every commit on disk before it is acknowledged, the
// default shared buffers, room for every sensor's connection.
constexpr char ServerSettings[] = "fsync = on\nsynchronous_commit = on\nfull_page_writes = on\n"
                                  "shared_buffers = 128MB\nmax_connections = 120\n";
// Exit status for "cannot run here" (no server programs), as the lab's tests use it.
constexpr int CannotRun = 77;

// The settings of both modes together. An option of the other mode is accepted and range-checked,
// but has no effect.
struct Options
{
    std::string mode;
    int sensors = 50;
    int rounds = 6;
    int periodMs = 10'000;
    int networks = 400;
    int devices = 250;
    int runs = 7;
    std::string scanProgram;
    std::string directory;
};

// Gives nothing for a command line that cannot be used, which main answers with the usage text.
// The mode word itself is checked in main, not here.
std::optional<Options> parse(int argc, char** argv)
{
    if (argc < 2) {
        return std::nullopt;
    }
    Options options;
    options.mode = argv[1];
    // Each name points at its field in options, so a number found on the command line lands there
    // directly and a new numeric option needs one entry here and a range below.
    const std::map<std::string, int*> numbers{
        {"--sensors", &options.sensors},    {"--rounds", &options.rounds},
        {"--period-ms", &options.periodMs}, {"--networks", &options.networks},
        {"--devices", &options.devices},    {"--runs", &options.runs}};
    // Reads name and value in pairs. A last name without a value is not reached by the loop; the
    // parity check below refuses it.
    for (int i = 2; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        if (const auto number = numbers.find(name); number != numbers.end()) {
            *number->second = std::atoi(argv[i + 1]);
        } else if (name == "--scan") {
            options.scanProgram = argv[i + 1];
        } else if (name == "--dir") {
            options.directory = argv[i + 1];
        } else {
            return std::nullopt;
        }
    }
    // The program, the mode and whole pairs make argc even: "sensors --rounds" has 3 words and is
    // refused. atoi gives 0 for a word that is no number, which each lower bound rejects. At most
    // 100 sensors also stays below the server's max_connections of 120.
    if ((argc % 2) != 0 || options.sensors < 1 || options.sensors > 100 || options.rounds < 1 ||
        options.rounds > 100 || options.periodMs < 100 || options.networks < 1 ||
        options.networks > 512 || options.devices < 2 || options.devices > 254 ||
        options.runs < 1 || options.runs > 100) {
        return std::nullopt;
    }
    if (options.mode == "inventory" && options.scanProgram.empty()) {
        return std::nullopt;
    }
    return options;
}

// A folder of the run's own (removed at the end) unless one is given.
class WorkFolder final
{
public:
    // A given folder is created if need be but not owned, so its files outlive the run. When no
    // temporary folder can be made the path stays empty, which main looks for.
    explicit WorkFolder(const std::string& given)
    {
        if (!given.empty()) {
            m_path = given;
            std::filesystem::create_directories(m_path);
            return;
        }
        // An array rather than a pointer to a literal, because mkdtemp writes the final name over
        // the X's.
        char pattern[] = "/tmp/trellion-storebench-XXXXXX";
        if (::mkdtemp(pattern) != nullptr) {
            m_path = pattern;
            m_owned = true;
        }
    }
    ~WorkFolder()
    {
        if (m_owned) {
            // Passing an error code keeps remove_all from throwing on a file system error, which
            // inside a destructor would end the program.
            std::error_code ignored;
            std::filesystem::remove_all(m_path, ignored);
        }
    }
    // A copy would own the same folder, and the first of the two destroyed would remove it under
    // the other.
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
    bool m_owned = false;
};

void printFigures(const char* backend, const LoadFigures& figures)
{
    // The count is that of the successful recordings after each network's first: with the defaults
    // 50 sensors x 5 later rounds = 250. The 100th percentile serves as the maximum, and an empty
    // list prints as 0.
    std::printf("%-34s %5zu  p50 %7.1f  p99 %7.1f  max %7.1f ms | first sweep p50 %6.1f max %7.1f"
                " ms | slowest round %7.1f ms | events %5ld wrong %ld failed %ld\n",
                backend, figures.laterMs.size(), percentile(figures.laterMs, 50),
                percentile(figures.laterMs, 99), percentile(figures.laterMs, 100),
                percentile(figures.firstMs, 50), percentile(figures.firstMs, 100),
                percentile(figures.roundSpansMs, 100), figures.events, figures.wrongEvents,
                figures.failures);
    for (const std::string& fault : figures.faults) {
        std::printf("    %s\n", fault.c_str());
    }
}

// Gives 0 only when all rounds ran and no recording failed or gave wrong events; otherwise 1.
int runSensors(const Options& options, const std::string& serverLocation, const std::string& folder)
{
    const auto period = std::chrono::milliseconds(options.periodMs);
    struct Backend
    {
        const char* name;
        std::function<std::string(int)> location;
    };
    // The first two ignore the sensor's index, so all sensors share one store; the third gives
    // each its own. The functions hold references to this function's parameters, which is enough
    // because the loads copying them are destroyed before it returns.
    const std::vector<Backend> backends{
        {"PostgreSQL (one database)",
         [&](int) {
             return serverLocation;
         }},
        {"SQLite (one file for all)",
         [&](int) {
             return folder + "/shared.sqlite";
         }},
        {"SQLite (a file each)",
         [&](int index) {
             return folder + "/sensor-" + std::to_string(index) + ".sqlite";
         }},
    };
    // Each store is made before the sensors open it, as a first recorder would have.
    for (const Backend& backend : backends) {
        // One after another, so the sensors' threads do not compete to create a store. A shared
        // location is simply opened again for each index. The first failure ends the run before
        // any thread exists.
        for (int index = 0; index < options.sensors; ++index) {
            auto opened = devices::DeviceStore::open(backend.location(index));
            if (const auto* error = std::get_if<devices::StoreError>(&opened)) {
                std::fprintf(stderr, "%s\n", error->message.c_str());
                return 1;
            }
        }
    }
    std::printf("%d sensors, %d rounds every %d ms; the backends take turns %d ms apart\n",
                options.sensors, options.rounds, options.periodMs,
                options.periodMs / static_cast<int>(backends.size()));
    std::fflush(stdout);
    // The lead time lets the threads open their stores and build their first sweeps before the
    // first scheduled moment. All backends count from this one point.
    const Clock::time_point begin = Clock::now() + std::chrono::seconds(2);
    std::vector<std::unique_ptr<SensorLoad>> loads;
    for (std::size_t b = 0; b < backends.size(); ++b) {
        LoadPlan plan;
        plan.sensors = options.sensors;
        plan.rounds = options.rounds;
        plan.period = period;
        // With a period of 10000 ms the three backends start at 0, 3333 and 6666 ms. The turns are
        // only scheduled: a backend that needs longer than a third of the period runs on into the
        // next one's turn.
        plan.begin = begin + period * static_cast<int>(b) / static_cast<int>(backends.size());
        // Construction starts the threads, so this loop must not wait for a load to finish. The
        // pointer is needed because the threads hold the object's address and it can be neither
        // copied nor moved.
        loads.push_back(std::make_unique<SensorLoad>(backends[b].location, plan));
    }
    long wrong = 0;
    for (std::size_t b = 0; b < backends.size(); ++b) {
        // All loads run at the same time, so waiting for them in order holds up none of the later
        // ones.
        const LoadFigures figures = loads[b]->finish();
        // Printed once, since the sweeps depend on the sensor and round and not on the backend.
        // The defaults give 60-251: the smallest network in its first sweep, and the largest with
        // its 249 residents and two visitors.
        if (b == 0) {
            std::printf("hosts per sweep %d-%d; recordings after each network's first sweep:\n",
                        figures.fewestHosts, figures.mostHosts);
        }
        printFigures(backends[b].name, figures);
        wrong += figures.wrongEvents + figures.failures;
    }
    // A stopped run fails even if all it recorded was right, because rounds are missing from its
    // figures.
    if (stopRequested.load()) {
        std::printf("stopped before the last round\n");
        return 1;
    }
    std::printf(wrong == 0 ? "every recording gave exactly the expected events\n"
                           : "WRONG EVENTS OR FAILURES: the figures above are not valid\n");
    return wrong == 0 ? 0 : 1;
}

// Counts line ends, so a last line without one is left out and a file that cannot be opened has 0.
long linesOf(const std::string& path)
{
    std::ifstream file(path);
    return static_cast<long>(
        std::count(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>(), '\n'));
}

// The listing's reading alone, inside this process: DeviceStore::devices(0), which every
// format of trellion-scan devices --all-networks starts from, the backends in turns.
void readingInStore(const Options& options,
                    const std::vector<std::pair<const char*, std::string>>& backends)
{
    std::vector<std::unique_ptr<devices::DeviceStore>> stores;
    for (const auto& [name, location] : backends) {
        // All stores are opened before the first timing, so the figures hold the reading alone.
        auto opened = devices::DeviceStore::openExisting(location, devices::StoreAccess::Read);
        if (!std::holds_alternative<std::unique_ptr<devices::DeviceStore>>(opened)) {
            std::fprintf(stderr, "%s: the store cannot be read again\n", name);
            return;
        }
        stores.push_back(std::get<std::unique_ptr<devices::DeviceStore>>(std::move(opened)));
    }
    std::vector<std::vector<double>> ms(backends.size());
    for (int run = 0; run < options.runs && !stopRequested.load(); ++run) {
        // Alternating within each run spreads slow phases of the machine over both backends
        // instead of charging them to one.
        for (std::size_t b = 0; b < backends.size(); ++b) {
            const auto begin = Clock::now();
            const auto listed = stores[b]->devices(0);
            ms[b].push_back(
                std::chrono::duration<double, std::milli>(Clock::now() - begin).count());
            // Checked after the time was taken. A failed reading ends the comparison without
            // printing any figures, though the caller's status does not change.
            if (!std::holds_alternative<std::vector<devices::Device>>(listed)) {
                std::fprintf(stderr, "%s: the devices cannot be read\n", backends[b].first);
                return;
            }
        }
    }
    std::printf("of which reading the devices (DeviceStore::devices, in this process):\n");
    for (std::size_t b = 0; b < backends.size(); ++b) {
        std::printf("%-12s min %6.0f ms  median %6.0f ms  max %6.0f ms\n", backends[b].first,
                    percentile(ms[b], 0), percentile(ms[b], 50), percentile(ms[b], 100));
    }
}

// The server's own time for the listing's query, and how it ran it (EXPLAIN ANALYZE).
void serverPlan(const testing::PrivatePostgres& server, const QString& database)
{
    // ANALYZE really runs the query but discards its rows, so the time leaves out sending them to
    // a client. The condition 0 = 0 holds for each row and so selects all networks.
    const QString plan = server.value(
        QStringLiteral("EXPLAIN (ANALYZE, FORMAT JSON) SELECT %1 FROM devices d JOIN networks n"
                       " ON n.id = d.network_id WHERE 0 = 0 OR d.network_id = 0"
                       " ORDER BY d.network_id, d.last_address, d.mac")
            .arg(QString::fromLatin1(devices::DeviceColumns)),
        database);
    // The answer is an array with one object for the statement. An empty or unreadable answer
    // becomes empty objects here, which print as 0 ms without a node type.
    const QJsonObject top = QJsonDocument::fromJson(plan.toUtf8()).array().at(0).toObject();
    // Just the outermost step of the plan is named; its sort method appears if that step is itself
    // a sort.
    const QJsonObject root = top.value(QStringLiteral("Plan")).toObject();
    std::printf("the server's own time for the listing's query: %.0f ms (%s%s%s)\n",
                top.value(QStringLiteral("Execution Time")).toDouble(),
                qPrintable(root.value(QStringLiteral("Node Type")).toString()),
                root.contains(QStringLiteral("Sort Method")) ? ", " : "",
                qPrintable(root.value(QStringLiteral("Sort Method")).toString()));
}

// Fills both stores, checks one listing of each, times the command in turns, and then times the
// reading without a new process. Comparing the two shows how much of the command's time is spent
// outside the reading.
int runInventory(const Options& options, const std::string& serverLocation,
                 const std::string& folder)
{
    InventoryShape shape;
    shape.networks = options.networks;
    shape.devicesEach = options.devices;
    const std::vector<std::pair<const char*, std::string>> backends{
        {"PostgreSQL", serverLocation}, {"SQLite", folder + "/inventory.sqlite"}};
    std::printf("filling %d networks x %d devices on each backend...\n", shape.networks,
                shape.devicesEach);
    std::fflush(stdout);
    // One slot per thread, sized beforehand, so the fills need no lock; a text left empty means
    // success.
    std::vector<std::string> failures(backends.size());
    std::vector<std::thread> fills;
    const auto filling = Clock::now();
    for (std::size_t b = 0; b < backends.size(); ++b) {
        // The backend's number is captured by value because the loop goes on changing it. The rest
        // is captured by reference, which the joins below allow. Filling side by side means the
        // time printed is that of the slower backend.
        fills.emplace_back([&, b] { failures[b] = fillInventory(backends[b].second, shape); });
    }
    for (std::thread& fill : fills) {
        fill.join();
    }
    for (std::size_t b = 0; b < backends.size(); ++b) {
        if (!failures[b].empty()) {
            std::fprintf(stderr, "%s: %s\n", backends[b].first, failures[b].c_str());
            return 1;
        }
    }
    std::printf("filled in %.0f s\n",
                std::chrono::duration<double>(Clock::now() - filling).count());

    // A header and one line per device: 1 + 400 x 250 = 100001 with the defaults.
    const long expectedLines = 1L + static_cast<long>(shape.networks) * shape.devicesEach;
    const std::string listing = folder + "/listing.csv";
    std::vector<std::vector<double>> seconds(backends.size());
    std::vector<std::vector<double>> cpu(backends.size());
    // One run each to check the listing (and warm the caches), then the timed runs in turns.
    for (int run = -1; run < options.runs && !stopRequested.load(); ++run) {
        for (std::size_t b = 0; b < backends.size(); ++b) {
            const std::vector<std::string> arguments{
                options.scanProgram, "devices",         "--all-networks", "-f", "csv",
                "--store",           backends[b].second};
            // The checking run writes a file whose lines can be counted; the timed runs discard
            // their output, so writing it to disk does not add to the times.
            const auto taken = timedRun(arguments, run < 0 ? listing : "/dev/null", 60);
            if (!taken) {
                std::fprintf(stderr, "%s: trellion-scan devices failed\n", backends[b].first);
                return 1;
            }
            if (run < 0 && linesOf(listing) != expectedLines) {
                std::fprintf(stderr, "%s: the listing has %ld lines, not %ld\n", backends[b].first,
                             linesOf(listing), expectedLines);
                return 1;
            }
            if (run >= 0) {
                seconds[b].push_back(taken->wall);
                cpu[b].push_back(taken->cpu);
            }
        }
    }
    std::printf("trellion-scan devices --all-networks -f csv over %ld devices (%ld lines checked),"
                " %d runs each in turns:\n",
                expectedLines - 1, expectedLines, options.runs);
    for (std::size_t b = 0; b < backends.size(); ++b) {
        // The times are kept in seconds and printed in ms. Of 7 runs the median is the 4th
        // smallest; for an even number it is the lower of the middle two.
        std::printf("%-12s wall min %6.0f ms  median %6.0f ms  max %6.0f ms;"
                    " CPU (user + system) min %6.0f ms  median %6.0f ms\n",
                    backends[b].first, percentile(seconds[b], 0) * 1000,
                    percentile(seconds[b], 50) * 1000, percentile(seconds[b], 100) * 1000,
                    percentile(cpu[b], 0) * 1000, percentile(cpu[b], 50) * 1000);
    }
    readingInStore(options, backends);
    return stopRequested.load() ? 1 : 0;
}

// Only sets the flag, since little else is allowed inside a signal handler. Loops and waits see it
// at their next look, sleepUntil within about 50 ms.
void requestStop(int)
{
    stopRequested.store(true);
}

} // namespace

// Exits with 2 for wrong usage, CannotRun without a server, 1 for a failed or stopped run, and 0
// otherwise. The folder is declared before the server, so it is destroyed after it and still
// exists while the server shuts down.
int main(int argc, char** argv)
{
    const std::optional<Options> options = parse(argc, argv);
    if (!options || (options->mode != "sensors" && options->mode != "inventory")) {
        std::fprintf(stderr,
                     "usage: %s sensors [--sensors N] [--rounds N] [--period-ms MS] [--dir DIR]\n"
                     "       %s inventory --scan TRELLION_SCAN [--networks N] [--devices N]"
                     " [--runs N] [--dir DIR]\n",
                     argv[0], argv[0]);
        return 2;
    }
    QCoreApplication application(argc, argv);

    const WorkFolder folder(options->directory);
    if (folder.path().empty()) {
        std::fprintf(stderr, "no folder for the SQLite files\n");
        return 1;
    }
    testing::ServerOptions serverOptions;
    serverOptions.extraSettings = QString::fromLatin1(ServerSettings);
    testing::PrivatePostgres server(serverOptions);
    if (!server.running()) {
        std::fprintf(stderr, "no private PostgreSQL server: %s\n", qPrintable(server.problem()));
        return CannotRun;
    }
    std::printf("PostgreSQL %s (private, Unix socket, fsync and synchronous_commit on); SQLite %s"
                " in %s\n",
                qPrintable(server.value(QStringLiteral("SHOW server_version"))),
                sqlite3_libversion(), folder.path().c_str());
    // Only now: starting the server leaves SIGINT as this process found it (ignored, when it
    // was started in the background).
    struct sigaction stop
    {};
    // The structure starts zeroed, so no flags are set: without SA_RESTART a blocking system call
    // can return early on the signal instead of being resumed.
    stop.sa_handler = requestStop;
    ::sigaction(SIGINT, &stop, nullptr);
    ::sigaction(SIGTERM, &stop, nullptr);
    const QString database = server.makeDatabase();
    const std::string location = server.location(database, QStringLiteral("recorder"));
    if (options->mode == "sensors") {
        return runSensors(*options, location, folder.path());
    }
    const int status = runInventory(*options, location, folder.path());
    // Asked only after a complete inventory run, while the filled database and its server still
    // exist. A failure or stop gives a nonzero status and skips the plan.
    if (status == 0) {
        serverPlan(server, database);
    }
    return status;
}
