// How many ARP requests per second an ordinary user can put on the network through the
// helper, by each way of driving it we know of. Runs as root on the lab's client (through
// tests/lab/run_with_helper.sh --as-root, which makes the capability-holding copy), starts the
// helper as nobody from several threads at once for a while, and counts the requests that
// reach the lab's bridge from the client. Prints the figures; asserts nothing.
//
//   trellion_helper_flood [--workers N] [--seconds S] STRATEGY
//     repeat  each helper: one silent address 256 times, every reply awaited, then the next
//     sweep   each helper: all 256 addresses of lan1's silent /24, every reply awaited
//     kill    as sweep, but the helper is killed 450 ms after the requests (after its third
//             round of requests, before its answers are due)
//     burst   as sweep, but the helper is killed 20 ms after the requests
#include "support/helper_process.h"
#include "support/lab_addresses.h"
#include "support/lab_wire_counter.h"

#include <cstdio>
#include <cstring>
#include <string>

using namespace trellion::lab;
using trellion::testing::HelperProcess;
using trellion::testing::Nobody;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using namespace trellion::arp;

namespace {

struct Strategy
{
    const char* name;
    bool oneAddress;
    std::optional<std::chrono::milliseconds> killAfter;
};

constexpr Strategy Strategies[] = {
    {"repeat", true, std::nullopt},
    {"sweep", false, std::nullopt},
    {"kill", false, 450ms},
    {"burst", false, 20ms},
};

std::vector<uint8_t> requests(const Strategy& strategy)
{
    std::vector<uint8_t> bytes;
    for (uint32_t i = 0; i < 256; ++i) {
        const uint32_t target = Lan1Network | (strategy.oneAddress ? 99u : i);
        const std::vector<uint8_t> frame = encodeHelperRequest(target);
        bytes.insert(bytes.end(), frame.begin(), frame.end());
    }
    return bytes;
}

struct Tallies
{
    std::atomic<int> started{0};
    std::atomic<int> served{0};
};

// One worker: helper after helper until the end.
void drive(const std::string& helper, const Strategy& strategy, Clock::time_point end,
           Tallies& tallies)
{
    const std::vector<uint8_t> bytes = requests(strategy);
    while (Clock::now() < end) {
        HelperProcess process(helper, Nobody);
        ++tallies.started;
        if (process.hello(5000ms) != HelperStatus::Ready) {
            continue;
        }
        ++tallies.served;
        process.send(bytes);
        if (strategy.killAfter) {
            std::this_thread::sleep_for(*strategy.killAfter);
            continue; // the process goes, killed
        }
        for (int replies = 0; replies < 256 && Clock::now() < end + 5s; ++replies) {
            if (!process.receive(5000ms)) {
                break;
            }
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    int workers = 20;
    int seconds = 10;
    const Strategy* strategy = nullptr;
    for (int at = 1; at < argc; ++at) {
        if (std::strcmp(argv[at], "--workers") == 0 && at + 1 < argc) {
            workers = std::atoi(argv[++at]);
        } else if (std::strcmp(argv[at], "--seconds") == 0 && at + 1 < argc) {
            seconds = std::atoi(argv[++at]);
        } else {
            for (const Strategy& known : Strategies) {
                if (std::strcmp(argv[at], known.name) == 0) {
                    strategy = &known;
                }
            }
        }
    }
    const char* helper = std::getenv("TRELLION_TEST_ARP_HELPER");
    if (strategy == nullptr || helper == nullptr || workers < 1 || seconds < 1) {
        std::fprintf(stderr, "usage (in the lab, through run_with_helper.sh --as-root): "
                             "trellion_helper_flood [--workers N] [--seconds S] "
                             "repeat|sweep|kill|burst\n");
        return 2;
    }
    WireCounter wire;
    if (!wire.open()) {
        std::fprintf(stderr, "trellion_helper_flood: cannot watch the lab's bridge\n");
        return 77;
    }
    Tallies tallies;
    const Clock::time_point start = Clock::now();
    const Clock::time_point end = start + std::chrono::seconds(seconds);
    std::vector<std::thread> threads;
    for (int i = 0; i < workers; ++i) {
        threads.emplace_back(drive, std::string(helper), std::cref(*strategy), end,
                             std::ref(tallies));
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    std::this_thread::sleep_for(300ms);
    const int frames = wire.requests(Wire::Lan0) + wire.requests(Wire::Lan1);
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("%s: %d workers, %.1f s: %d helpers started, %d served, %d requests on the wire, "
                "%.0f requests/s (%u dropped by the counter)\n",
                strategy->name, workers, elapsed, tallies.started.load(), tallies.served.load(),
                frames, frames / elapsed, wire.dropped());
    return 0;
}
