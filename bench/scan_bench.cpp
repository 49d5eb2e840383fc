// One Trellion sweep without a window: the real run (RunScan: SweepRange, a probe per address,
// name lookups) through trellion-scan's sweep adapter, with the resolver the program would
// choose and the system's name lookup. Prints the hosts found, the path used and the time from
// the press of Start (the resolver is made then) to the run's finish message. With --name-chain
// the names come as the window asks them: reverse DNS, else mDNS, else NetBIOS. Run it only
// inside a lab namespace (bench/run.sh).
//
//   trellion_scan_bench [--name-chain] [--helper PATH | --no-helper] FIRST LAST
#include "arp/arp_system.h"
#include "arp/helper/arp_helper_install.h"
#include "cli/core_sweep.h"
#include "names/name_chain.h"
#include "platform/adapters.h"
#include "platform/name_lookup.h"
#include "scan/local_network.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>

using namespace trellion;
using namespace trellion::results;
using namespace trellion::scan;
using Clock = std::chrono::steady_clock;

int main(int argc, char** argv)
{
    std::string helper = arp::findArpHelper();
    int at = 1;
    std::optional<names::NameChain> chain;
    if (at < argc && std::strcmp(argv[at], "--name-chain") == 0) {
        chain.emplace(platform::systemNameLookup(), names::sweepNearbyNames());
        ++at;
    }
    if (at < argc && std::strcmp(argv[at], "--no-helper") == 0) {
        helper.clear();
        ++at;
    } else if (at + 1 < argc && std::strcmp(argv[at], "--helper") == 0) {
        helper = argv[at + 1];
        at += 2;
    }
    const std::optional<Ipv4> first = at < argc ? parseIpv4(argv[at]) : std::nullopt;
    const std::optional<Ipv4> last = at + 1 < argc ? parseIpv4(argv[at + 1]) : std::nullopt;
    if (!first || !last || *last < *first) {
        std::fprintf(stderr,
                     "usage: trellion_scan_bench [--name-chain] [--helper PATH | --no-helper] "
                     "FIRST LAST\n");
        return 2;
    }
    LocalNetworkInfo local;
    if (!InitNetwork() || !DiscoverLocalNetwork(local, platform::systemAdapterSource(),
                                                platform::systemHostNameSource())) {
        std::fprintf(stderr, "trellion_scan_bench: cannot read the adapter table\n");
        return 1;
    }

    // From the press of Start Scan: the window makes its resolver for each run.
    const Clock::time_point pressed = Clock::now();
    const std::unique_ptr<arp::ArpResolver> resolver = arp::makeSystemArpResolver(helper);
    const Clock::duration making = Clock::now() - pressed;
    std::atomic<bool> stop{false};
    cli::SweepCounters counters;
    platform::NameLookup& names =
        chain ? static_cast<platform::NameLookup&>(*chain) : platform::systemNameLookup();
    const cli::CoreSweep sweep =
        cli::runCoreSweep(*first, *last, *resolver, names, local, stop, counters);

    for (const ReportRow& row : sweep.rows) {
        std::printf("host\t%s\t%s\t%s\n", row[0].c_str(), row[2].c_str(), row[1].c_str());
    }
    std::printf("path\t%s\n", arp::arpPathName(resolver->path()));
    std::printf("finish\t%.3f\n", std::chrono::duration<double>(making + sweep.took).count());
    return 0;
}
