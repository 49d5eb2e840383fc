// One Trellion sweep without a window: the engine's narrow sweep (SweepRange, a probe per
// address, name lookups) as the window runs it, with the resolver the program would
// choose and the system's name lookup. Prints the hosts found, the path used and the time from
// the press of Start (the resolver is made then) to the run's finish message. With --name-chain
// the names come as the window asks them: reverse DNS, else mDNS, else NetBIOS. Run it only
// inside a lab namespace (bench/run.sh).
//
//   trellion_scan_bench [--name-chain] [--helper PATH | --no-helper] FIRST LAST
#include "arp/arp_system.h"
#include "arp/helper/arp_helper_install.h"
#include "names/name_chain.h"
#include "platform/adapters.h"
#include "platform/name_lookup.h"
#include "scan/local_network.h"
#include "sweep/sweep_session.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>

using namespace trellion;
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
    const std::shared_ptr<arp::ArpResolver> resolver = arp::makeSystemArpResolver(helper);
    const Clock::duration making = Clock::now() - pressed;
    std::atomic<bool> stop{false};
    const sweep::NameSources names = chain ? sweep::NameSources{*chain, &*chain}
                                           : sweep::NameSources{platform::systemNameLookup()};
    // The hosts go to the summary only, as a window's list would take them.
    struct Quiet final : sweep::SweepObserver
    {
        void hostFound(const sweep::SweptHost&) override {}
        void hostNamed(const sweep::SweptHost&) override {}
    } quiet;
    const sweep::SweepSummary swept =
        sweep::SweepSession::narrow(*first, *last, resolver, local)->sweep(quiet, stop, names);

    for (const sweep::SweptHost& host : swept.hosts) {
        std::printf("host\t%s\t%s\t%s\n", ipv4ToText(host.address).c_str(),
                    macToText(host.mac).c_str(), host.listName.c_str());
    }
    std::printf("path\t%s\n", arp::arpPathName(resolver->path()));
    std::printf("finish\t%.3f\n", std::chrono::duration<double>(making + swept.took).count());
    return 0;
}
