// Sweeps addresses the way the scan does (one thread and one blocking ARP request per address,
// all at once) and prints the hosts that answered. Run it only inside a lab namespace.
//
//   trellion_arp_sweep [--path system|raw|kernel] FIRST [LAST]
#include "arp/arp_system.h"
#include "arp/shared/arp_resolver.h"
#include "scan/ipv4.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace trellion::arp;

int main(int argc, char** argv)
{
    // Without --path the system resolver is used and the addresses begin at argv[1]; with it they
    // begin at argv[3]. The argc > 2 test means argv[2] is there to be read as the value.
    std::string path = "system";
    int at = 1;
    if (argc > 2 && std::strcmp(argv[1], "--path") == 0) {
        path = argv[2];
        at = 3;
    }
    const std::optional<uint32_t> first =
        at < argc ? trellion::scan::parseIpv4(argv[at]) : std::nullopt;
    // A missing LAST means a sweep of the single address FIRST, while a LAST that does not parse
    // stays empty and ends in the usage text.
    const std::optional<uint32_t> last =
        at + 1 < argc ? trellion::scan::parseIpv4(argv[at + 1]) : first;
    // The order test comes before the subtraction, which is unsigned and would wrap. A difference
    // of 255 is the most allowed, so a run starts at most 256 threads.
    if (!first || !last || *last < *first || *last - *first > 255 ||
        (path != "system" && path != "raw" && path != "kernel")) {
        std::fprintf(stderr, "usage: trellion_arp_sweep [--path system|raw|kernel] FIRST [LAST]\n");
        return 2;
    }
    std::unique_ptr<ArpResolver> resolver = path == "raw"      ? makeRawArpResolver()
                                            : path == "kernel" ? makeKernelArpResolver()
                                                               : makeSystemArpResolver();
    if (!resolver) {
        std::fprintf(stderr, "trellion_arp_sweep: the %s path is not available\n", path.c_str());
        return 1;
    }
    const std::atomic<bool> stop{false};
    const auto count = static_cast<std::size_t>(*last - *first + 1);
    std::vector<ArpAnswer> answers(count);
    std::vector<double> seconds(count);
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> probes;
    // Each thread writes only its own element of the two vectors, whose size is fixed by now, so
    // no lock is needed. i is captured by value because the loop goes on changing it.
    for (std::size_t i = 0; i < count; ++i) {
        probes.emplace_back([&, i] {
            answers[i] = resolver->resolve(*first + static_cast<uint32_t>(i), stop);
            seconds[i] =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        });
    }
    for (auto& probe : probes) {
        probe.join();
    }
    int found = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (!answers[i].ok) {
            continue;
        }
        const uint32_t ip = *first + static_cast<uint32_t>(i);
        const auto& m = answers[i].mac;
        std::printf("%u.%u.%u.%u\t%02X-%02X-%02X-%02X-%02X-%02X\t%.3f s\n", ip >> 24,
                    (ip >> 16) & 0xff, (ip >> 8) & 0xff, ip & 0xff, m[0], m[1], m[2], m[3], m[4],
                    m[5], seconds[i]);
        ++found;
    }
    // Sorting breaks the pairing of seconds[i] with answers[i], so it must come after the host
    // lines are printed. count is at least 1, so front and back exist.
    std::sort(seconds.begin(), seconds.end());
    std::printf("%d of %zu answered in %.3f s (probes ended between %.3f and %.3f s)\n", found,
                count,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
                seconds.front(), seconds.back());
    return 0;
}
