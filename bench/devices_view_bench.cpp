// The Devices window over a large store, on demand (docs/performance.md); no network is
// touched. Makes DIR/view.sqlite once: one network with 10,000 devices (a /24 whose private
// MACs rotated) and 30 days of hourly sweeps, each device seen in about half of them. Then, in
// this process with the offscreen platform:
//   - the store's own reads on their own: the devices, the 30 days of presence, the events;
//   - opening the window: from its construction to the first painted rows, and to the strips;
//   - filter keystrokes: from the key to the list painted again;
//   - scrolling the whole list page by page, and how many times the store was read meanwhile.
//   QT_QPA_PLATFORM=offscreen trellion_devices_view_bench DIR [RUNS]
#include "devices/device_store.h"
#include "inventory/inventory_filter.h"
#include "inventory/inventory_model.h"
#include "inventory/store_watch.h"
#include "ui/devices/devices_window.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <QTreeView>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <sqlite3.h>
#include <string>
#include <vector>

using namespace trellion;

namespace {

constexpr int Devices = 10'000;
constexpr int Hours = 30 * 24;
const char* const Subnet = "198.18.0.0/24";

// SQLite allocates the error text, so it is given back with sqlite3_free. The false return lets
// the caller chain statements with && and stop at the first that fails.
bool exec(sqlite3* db, const char* sql)
{
    char* error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        std::fprintf(stderr, "%s\n", error != nullptr ? error : "?");
        sqlite3_free(error);
        return false;
    }
    return true;
}

// The store, written row by row in one transaction: what 30 days of recording would leave
// (the recording itself is measured by trellion_device_store_bench).
bool makeStore(const std::string& path, devices::Time lastHour)
{
    {
        // Opening through DeviceStore gives the file the tables that the inserts below rely on.
        // The inner block closes that store again before the plain SQLite handle is opened.
        auto opened = devices::DeviceStore::open(path);
        if (auto* error = std::get_if<devices::StoreError>(&opened)) {
            std::fprintf(stderr, "%s\n", error->message.c_str());
            return false;
        }
    }
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) {
        return false;
    }
    // Hours - 1 steps back from lastHour makes lastHour itself the last of the 720 hours. Each
    // sweep starts ten minutes into its hour, hence the 600 added to the times below.
    const devices::Time first = lastHour - static_cast<devices::Time>(Hours - 1) * 3600;
    bool ok = exec(db, "BEGIN") &&
              exec(db, ("INSERT INTO networks (id, subnet, gateway_mac, first_seen, last_seen) "
                        "VALUES (1, '198.18.0.0/24', '00-00-5E-00-00-01', " +
                        std::to_string(first + 600) + ", " + std::to_string(lastHour + 600) + ")")
                           .c_str());
    sqlite3_stmt* device = nullptr;
    sqlite3_stmt* sweep = nullptr;
    sqlite3_stmt* sighting = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO devices (id, network_id, mac, first_seen, last_seen, "
                       "last_address, vendor, dns_name, label, locally_administered, "
                       "absent_since) VALUES (?, 1, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                       -1, &device, nullptr);
    sqlite3_prepare_v2(db,
                       "INSERT INTO sweeps (id, network_id, started, first_address, "
                       "last_address, path, complete, sensor) VALUES (?, 1, ?, 3323068417, "
                       "3323068670, 'raw', 1, 'bench')",
                       -1, &sweep, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO sightings (sweep_id, device_id, address) VALUES (?, ?, ?)",
                       -1, &sighting, nullptr);
    // Device d answers in the hours of its own pattern: a phase and a period of 2 to 5 hours.
    const auto seen = [](int d, int hour) {
        return (hour + d) % (2 + d % 4) == 0 || d % 7 == 0;
    };
    // Sweep ids are hour + 1, and the sightings below use the same sum to point at their sweep. A
    // statement must be reset after each step before it can be bound and run again.
    for (int hour = 0; ok && hour < Hours; ++hour) {
        sqlite3_bind_int(sweep, 1, hour + 1);
        sqlite3_bind_int64(sweep, 2, first + static_cast<devices::Time>(hour) * 3600 + 600);
        ok = sqlite3_step(sweep) == SQLITE_DONE;
        sqlite3_reset(sweep);
    }
    // A device's row is written after its sightings, because its first and last hour are known
    // only once the inner loop has run. The longest period is 5 hours, so each device is seen at
    // least once and firstHour is never still -1 at that point.
    for (int d = 0; ok && d < Devices; ++d) {
        int firstHour = -1;
        int lastSeenHour = -1;
        const int address = 0xC6120000 + 1 + d % 254;
        for (int hour = 0; ok && hour < Hours; ++hour) {
            if (!seen(d, hour)) {
                continue;
            }
            // Set at the first hour seen and kept from then on, while lastSeenHour moves on with
            // each sighting.
            firstHour = firstHour < 0 ? hour : firstHour;
            lastSeenHour = hour;
            sqlite3_bind_int(sighting, 1, hour + 1);
            sqlite3_bind_int(sighting, 2, d + 1);
            sqlite3_bind_int64(sighting, 3, address);
            ok = sqlite3_step(sighting) == SQLITE_DONE;
            sqlite3_reset(sighting);
        }
        char mac[32];
        // The device number fills the last three bytes, so no two devices share a MAC: 9999 is
        // 0x270F and gives 02-00-5E-00-27-0F. The 02 in front is the locally administered bit, in
        // step with the 1 bound to that column below.
        std::snprintf(mac, sizeof mac, "02-00-5E-%02X-%02X-%02X", (d >> 16) & 0xFF, (d >> 8) & 0xFF,
                      d & 0xFF);
        const std::string name = "host-" + std::to_string(d) + ".lab.test";
        const std::string label = "Device " + std::to_string(d);
        sqlite3_bind_int(device, 1, d + 1);
        sqlite3_bind_text(device, 2, mac, -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(device, 3, first + firstHour * 3600 + 600);
        sqlite3_bind_int64(device, 4, first + lastSeenHour * 3600 + 600);
        sqlite3_bind_int64(device, 5, address);
        // The vendor is one of two literals that outlive the statement, so SQLite need not copy
        // it. The MAC, name and label live in buffers of this loop pass and are bound as
        // SQLITE_TRANSIENT, which makes a copy.
        sqlite3_bind_text(device, 6, d % 3 == 0 ? "Example Vendor" : "Other Vendor", -1,
                          SQLITE_STATIC);
        sqlite3_bind_text(device, 7, name.c_str(), -1, SQLITE_TRANSIENT);
        // sqlite3_reset keeps the bound values, so the null must be bound explicitly. Without it,
        // device 1 would carry on the label of device 0.
        if (d % 10 == 0) {
            sqlite3_bind_text(device, 8, label.c_str(), -1, SQLITE_TRANSIENT);
        } else {
            sqlite3_bind_null(device, 8);
        }
        sqlite3_bind_int(device, 9, 1);
        // A device seen in the last hour is present and has no absence time. Otherwise the absence
        // starts at the first sweep that missed it: device 2 answers last in hour 718, so it is
        // absent since the sweep of hour 719.
        if (lastSeenHour == Hours - 1) {
            sqlite3_bind_null(device, 10);
        } else {
            sqlite3_bind_int64(device, 10, first + (lastSeenHour + 1) * 3600 + 600);
        }
        ok = sqlite3_step(device) == SQLITE_DONE;
        sqlite3_reset(device);
    }
    // The statements must be finalized before the close, as sqlite3_close refuses a connection
    // that still has some.
    sqlite3_finalize(device);
    sqlite3_finalize(sweep);
    sqlite3_finalize(sighting);
    // ANALYZE runs after the commit and gathers the statistics that SQLite's planner uses to
    // choose indexes. After an earlier failure neither runs, and closing the handle rolls the
    // transaction back.
    ok = ok && exec(db, "COMMIT") && exec(db, "ANALYZE");
    sqlite3_close(db);
    return ok;
}

double ms(const QElapsedTimer& timer)
{
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

// Collects the times of one kind of step over all runs. print sorts a copy, so the order of adding
// is kept, and prints nothing when no value was added. Of five values the median is the third, and
// of an even number it is the upper middle one.
struct Figures
{
    std::vector<double> values;
    void add(double value) { values.push_back(value); }
    void print(const char* what) const
    {
        std::vector<double> sorted = values;
        std::sort(sorted.begin(), sorted.end());
        if (sorted.empty()) {
            return;
        }
        std::printf("%-44s median %8.1f ms  min %8.1f  max %8.1f  (%zu)\n", what,
                    sorted[sorted.size() / 2], sorted.front(), sorted.back(), sorted.size());
    }
};

} // namespace

int main(int argc, char** argv)
{
    // Comes before the arguments are read because QApplication takes Qt's own options, such as
    // -platform, out of argc and argv. What remains at argv[1] is then DIR.
    QApplication application(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s DIR [RUNS]\n", argv[0]);
        return 2;
    }
    const std::string path = std::string(argv[1]) + "/view.sqlite";
    // atoi gives 0 for text that is no number, and the lower bound turns that into one run, so the
    // figures always have something to show.
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    // The last hour of today, so that the 30 days fill the window's presence span.
    const devices::Time lastHour = QDateTime(QDate::currentDate(), QTime(23, 0)).toSecsSinceEpoch();
    if (!std::filesystem::exists(path)) {
        QElapsedTimer made;
        made.start();
        if (!makeStore(path, lastHour)) {
            return 1;
        }
        std::printf("made %s in %.1f s\n", path.c_str(), ms(made) / 1000);
    }
    // Twenty minutes into the last hour, ten after its sweep. The windows below get this fixed
    // time as their clock and not the real one.
    const devices::Time now = lastHour + 1200;

    Figures devicesRead;
    Figures presenceRead;
    Figures eventsRead;
    std::size_t sightings = 0;
    for (int run = 0; run < runs; ++run) {
        // Each run opens the store anew and starts the timer only afterwards, so opening is not
        // measured. store refers to an object owned by opened, which lives until the end of the
        // pass.
        auto opened = devices::DeviceStore::openExisting(path, devices::StoreAccess::Read);
        auto& store = *std::get<std::unique_ptr<devices::DeviceStore>>(opened);
        QElapsedTimer timer;
        timer.start();
        // Finding the network by its subnet is part of the devices figure; the two reads after it
        // only reuse the id.
        const auto network = std::get<std::optional<devices::Network>>(store.latestNetwork(Subnet));
        const auto list = std::get<std::vector<devices::Device>>(store.devices(network->id));
        devicesRead.add(ms(timer));
        timer.start();
        // Asks for the same 720 hours that makeStore fills, starting 719 hours before lastHour.
        const auto presence = std::get<devices::Presence>(
            store.presence(lastHour - (Hours - 1) * 3600, Hours, network->id));
        presenceRead.add(ms(timer));
        timer.start();
        const auto events = store.events(0, network->id);
        eventsRead.add(ms(timer));
        // Cleared in each run, so the printed number is that of one reading and not the sum over
        // the runs.
        sightings = 0;
        for (const auto& [id, hours] : presence.seen) {
            sightings += static_cast<std::size_t>(std::count(hours.begin(), hours.end(), true));
        }
        // Guards against a file in DIR that holds another number of devices, whose times could not
        // be compared.
        if (list.size() != Devices) {
            std::fprintf(stderr, "%zu devices read\n", list.size());
            return 1;
        }
    }
    std::printf("%d devices, %zu device-hours seen in %d hours\n", Devices, sightings, Hours);
    devicesRead.print("store: devices of the network");
    presenceRead.print("store: presence, 30 days");
    eventsRead.print("store: events");

    Figures firstRows;
    Figures strips;
    Figures keystrokes;
    Figures scrollPages;
    int readsWhileScrolling = 0;
    for (int run = 0; run < runs; ++run) {
        ui::DevicesWindowSettings settings;
        settings.reader.location = path;
        settings.reader.subnet = Subnet;
        settings.reader.now = [now] {
            return now;
        };
        QElapsedTimer timer;
        timer.start();
        ui::DevicesWindow window(settings);
        window.resize(1500, 900);
        window.show();
        QTreeView* list = window.list();
        // The rows arrive while events are processed, so the loop keeps the event loop turning
        // until the model has some. After 60 seconds it gives up, and the time reached is what
        // gets recorded.
        while (list->model()->rowCount() == 0 && timer.elapsed() < 60000) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        }
        // repaint draws at once, where update would only queue a paint, so the drawing falls
        // inside the measured time.
        list->viewport()->repaint();
        firstRows.add(ms(timer));
        // The timer is not restarted, so the strips figure includes the time to the first rows,
        // and both waits share the same 60 seconds.
        while (window.model()->presence() == nullptr && timer.elapsed() < 60000) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        }
        list->viewport()->repaint();
        strips.add(ms(timer));

        // One key at a time into the filter: "host-1" narrows step by step, then back.
        window.activateWindow();
        window.filterField()->setFocus();
        QCoreApplication::processEvents();
        for (const char key : std::string("host-12")) {
            // The time covers handling the key and the forced repaint after it.
            timer.start();
            QTest::keyClick(window.filterField(), key);
            list->viewport()->repaint();
            keystrokes.add(ms(timer));
        }
        // Seven backspaces for the seven characters of "host-12" leave the filter empty again, so
        // the scrolling below goes over the whole list.
        for (int i = 0; i < 7; ++i) {
            timer.start();
            QTest::keyClick(window.filterField(), Qt::Key_Backspace);
            list->viewport()->repaint();
            keystrokes.add(ms(timer));
        }

        // Every page of the list, top to bottom, with the strips painted.
        const int reads = window.watch()->reads();
        QScrollBar* bar = list->verticalScrollBar();
        bar->setValue(0);
        // The step is at least 1, as a page step of 0 would keep the loop from ending. With a
        // maximum of 95 and a page step of 30 it stops at 0, 30, 60 and 90.
        for (int at = 0; at <= bar->maximum(); at += std::max(1, bar->pageStep())) {
            timer.start();
            bar->setValue(at);
            list->viewport()->repaint();
            scrollPages.add(ms(timer));
        }
        // Lets work queued by the scrolling run first, so that a store reading it caused is still
        // counted in the difference below.
        QCoreApplication::processEvents();
        readsWhileScrolling += window.watch()->reads() - reads;
    }
    firstRows.print("window: opened to first painted rows");
    strips.print("window: opened to painted strips");
    keystrokes.print("window: one filter keystroke, painted");
    scrollPages.print("window: one page scrolled, painted");
    std::printf("store readings while scrolling: %d\n", readsWhileScrolling);
    return 0;
}
