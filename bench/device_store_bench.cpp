// The device store's costs, on demand (docs/performance.md); no network is touched:
//   trellion_device_store_bench record DIR         recording a sweep of a /24 with 254 hosts
//   trellion_device_store_bench inventory DIR N    makes DIR/inventory.sqlite with N devices
//   trellion_device_store_bench year DIR [DAYS]    a year (or DAYS) of 5-minute sweeps of 60
//                                                  devices, and the file's size
#include "devices/device_store.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sqlite3.h>
#include <string>
#include <vector>

using namespace trellion;
using namespace trellion::devices;
using namespace trellion::scan;
using Clock = std::chrono::steady_clock;

namespace {

// A fixed start makes the recorded times the same in every run. It falls at 22:13:20 UTC, which
// matters to year(), where the hour of day decides which devices answer.
constexpr Time Start = 1'700'000'000;
const Ipv4 Network = 0xC6336400; // 198.51.100.0

// Puts the low 24 bits of value behind 00-00-5E, so different values below 2^24 give different
// MACs: 1000 is 0x3E8 and becomes 00-00-5E-00-03-E8.
scan::MacAddress macOf(unsigned value)
{
    return {0x00,
            0x00,
            0x5E,
            static_cast<std::uint8_t>((value >> 16) & 0xFF),
            static_cast<std::uint8_t>((value >> 8) & 0xFF),
            static_cast<std::uint8_t>(value & 0xFF)};
}

// Turns pairs of last octet and MAC number into one sweep of the whole /24. The DNS name follows
// the octet and not the MAC, so a MAC that moves to another address also changes its name. Octet 1
// is the gateway's address, and the callers list a host there in each sweep.
SweepRecord sweepOf(Time started, const std::vector<std::pair<int, unsigned>>& hosts)
{
    SweepRecord sweep;
    sweep.started = started;
    sweep.first = Network + 1;
    sweep.last = Network + 254;
    sweep.path = "raw";
    sweep.gatewayAddress = Network + 1;
    for (const auto& [octet, mac] : hosts) {
        sweep::SweptHost host;
        host.address = Network + static_cast<Ipv4>(octet);
        host.mac = macOf(mac);
        host.vendor = "Example Vendor";
        host.names.dns = "host-" + std::to_string(octet) + ".lab.test";
        sweep.hosts.push_back(std::move(host));
    }
    return sweep;
}

// Unpacks the result of open, which holds either an error or the store. The error case leaves the
// process, so the std::get at the end finds the store, and ownership passes to the caller.
std::unique_ptr<DeviceStore> openOrDie(const std::string& path)
{
    auto opened = DeviceStore::open(path);
    if (auto* error = std::get_if<StoreError>(&opened)) {
        std::fprintf(stderr, "%s\n", error->message.c_str());
        std::exit(1);
    }
    return std::get<std::unique_ptr<DeviceStore>>(std::move(opened));
}

// The sweep is a finished argument by the time the clock starts, so building it is not part of the
// figure. A failed recording ends the program, since its time would mean nothing.
double recordMs(DeviceStore& store, const SweepRecord& sweep)
{
    const auto begin = Clock::now();
    if (std::holds_alternative<StoreError>(store.record(sweep))) {
        std::fprintf(stderr, "recording failed\n");
        std::exit(1);
    }
    return std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
}

// Takes the list by value, so sorting leaves the caller's order alone. With an even number of runs
// the median is the upper of the two middle values: for 60 runs, the 31st.
void report(const char* what, std::vector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    std::printf("%-44s median %6.2f ms  min %6.2f  max %6.2f  (%zu runs)\n", what,
                ms[ms.size() / 2], ms.front(), ms.back(), ms.size());
}

int record(const std::string& directory)
{
    const std::string path = directory + "/record.sqlite";
    // Starting from no file is what makes all 254 hosts new to the first sweep. Removing a file
    // that does not exist is not an error.
    std::filesystem::remove(path);
    auto store = openOrDie(path);
    std::vector<std::pair<int, unsigned>> hosts;
    for (int octet = 1; octet <= 254; ++octet) {
        hosts.emplace_back(octet, static_cast<unsigned>(octet));
    }
    std::vector<double> first{recordMs(*store, sweepOf(Start, hosts))};
    report("first sweep of a /24, 254 hosts (all new)", first);
    std::vector<double> same;
    std::vector<double> changing;
    for (int i = 1; i <= 60; ++i) {
        // Every other sweep: ten hosts away, ten new MACs, five moved.
        std::vector<std::pair<int, unsigned>> now = hosts;
        if (i % 2 == 0) {
            // The list holds octets 1 to 254 in order, so cutting it to 240 drops the last 14,
            // octets 241 to 254.
            now.resize(240);
            for (int k = 0; k < 10; ++k) {
                // i * 10 + k never repeats between sweeps, as k stays below 10: sweep 2 uses 1020
                // to 1029, sweep 4 uses 1040 to 1049. All lie above the 254 MACs of the base list,
                // so they are new to the store.
                now[static_cast<std::size_t>(100 + k)].second =
                    1000u + static_cast<unsigned>(i * 10 + k);
            }
            // Five swaps move ten hosts: octets 201 to 205 trade MACs with 221 to 225. Both ranges
            // lie below the cut at 240, so the indexes stay valid.
            for (int k = 0; k < 5; ++k) {
                std::swap(now[static_cast<std::size_t>(200 + k)].second,
                          now[static_cast<std::size_t>(220 + k)].second);
            }
        }
        (i % 2 == 0 ? changing : same).push_back(recordMs(*store, sweepOf(Start + i * 300, now)));
    }
    report("a /24 of 254 hosts, nothing changed", same);
    report("a /24 of 254 hosts, 14 gone, 10 new, 10 moved", changing);
    return 0;
}

int inventory(const std::string& directory, int devices)
{
    const std::string path = directory + "/inventory.sqlite";
    std::filesystem::remove(path);
    auto store = openOrDie(path);
    // One network whose hosts use private, changing MACs: each sweep of 250 hosts brings 250
    // MACs never seen before.
    unsigned next = 1;
    int sweeps = 0;
    const auto begin = Clock::now();
    // next is the MAC number to hand out, and the inner loop tests it too, so the last sweep may
    // be a short one: 10,000 devices take 40 sweeps, 10,001 take 41. The gateway keeps one MAC
    // throughout and is not counted in N.
    while (static_cast<int>(next) <= devices) {
        std::vector<std::pair<int, unsigned>> hosts{{1, 0xFFFFFFu}}; // the gateway
        for (int octet = 2; octet <= 251 && static_cast<int>(next) <= devices; ++octet) {
            hosts.emplace_back(octet, next++);
        }
        recordMs(*store, sweepOf(Start + sweeps * 300, hosts));
        ++sweeps;
    }
    std::printf("%d devices in %d sweeps, %.1f s, file %.1f MB: %s\n", devices, sweeps,
                std::chrono::duration<double>(Clock::now() - begin).count(),
                static_cast<double>(std::filesystem::file_size(path)) / 1e6, path.c_str());
    return 0;
}

int year(const std::string& directory, int days)
{
    const std::string path = directory + "/year.sqlite";
    std::filesystem::remove(path);
    auto store = openOrDie(path);
    // 60 devices: 50 always there, 10 that come and go (phones, laptops), one of them with a
    // private MAC that changes every week.
    const int sweeps = days * 288;
    std::vector<double> ms;
    const auto begin = Clock::now();
    for (int i = 0; i < sweeps; ++i) {
        const Time started = Start + static_cast<Time>(i) * 300;
        std::vector<std::pair<int, unsigned>> hosts;
        for (int k = 1; k <= 50; ++k) {
            hosts.emplace_back(k, static_cast<unsigned>(k));
        }
        const int hour = static_cast<int>((started / 3600) % 24);
        for (int k = 51; k <= 60; ++k) {
            // Spreads the arrivals over four hours and the departures over three, in UTC. Device
            // 51 is there from 7 until 22, device 53 from 9 until 20, and device 60 from 8 until
            // 22.
            if (hour >= 7 + (k - 51) % 4 && hour < 22 - (k - 51) % 3) {
                // 288 * 7 is 2016 sweeps, one week. Device 60 has MAC number 5000 for sweeps 0 to
                // 2015 and 5001 from sweep 2016, always at the same address.
                const unsigned mac = k == 60 ? 5000u + static_cast<unsigned>(i / (288 * 7))
                                             : static_cast<unsigned>(k);
                hosts.emplace_back(100 + k, mac);
            }
        }
        ms.push_back(recordMs(*store, sweepOf(started, hosts)));
    }
    // The store is still open, so recorded pages may be in SQLite's write-ahead log. The
    // checkpoint moves them into the main file before its size is read.
    sqlite3_exec(store->handle(), "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
    std::printf("%d days of 5-minute sweeps (%d) of 60 devices: %.1f s; file %.2f MB\n", days,
                sweeps, std::chrono::duration<double>(Clock::now() - begin).count(),
                static_cast<double>(std::filesystem::file_size(path)) / 1e6);
    report("recording one sweep of 60 hosts", ms);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s record DIR | inventory DIR N | year DIR [DAYS]\n", argv[0]);
        return 2;
    }
    const std::string mode = argv[1];
    const std::string directory = argv[2];
    if (mode == "record") {
        return record(directory);
    }
    if (mode == "inventory") {
        return inventory(directory, argc > 3 ? std::atoi(argv[3]) : 10000);
    }
    if (mode == "year") {
        return year(directory, argc > 3 ? std::atoi(argv[3]) : 365);
    }
    return 2;
}
