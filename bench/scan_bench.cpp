// One Trellion sweep without a window: the real run (RunScan: SweepRange, a probe per address,
// name lookups) with the resolver the program would choose, a window that only records, and
// the system's name lookup. Prints the hosts found, the path used and the time from the start
// of the run to its finish message. Run it only inside a lab namespace (bench/run.sh).
//
//   trellion_scan_bench [--helper PATH | --no-helper] FIRST LAST
#include "arp/arp.h"
#include "arp/arp_helper_client.h"
#include "arp/arp_system.h"
#include "platform/adapters.h"
#include "platform/name_lookup.h"
#include "scan/local_network.h"
#include "scan/results_sink.h"
#include "scan/scan_run.h"

#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>

using namespace trellion;
using Clock = std::chrono::steady_clock;

namespace {

std::optional<Ipv4> parseAddress(const char* text)
{
    in_addr address{};
    if (::inet_pton(AF_INET, text, &address) != 1) {
        return std::nullopt;
    }
    return ntohl(address.s_addr);
}

class RecordingWindow final : public ScanWindow
{
public:
    void lockControls() override {}
    void setStartStopCaption(const std::string&) override {}
    void showFinishMessage(const std::string& text) override
    {
        finishedAt = Clock::now();
        finishText = text;
    }
    void unlockControls() override {}
    void renumberItems() override {}
    void sortByAddress() override {}
    void enableReport() override {}
    void setDescriptionWidth(int) override {}

    Clock::time_point finishedAt{};
    std::string finishText;
};

class RecordingSink final : public ResultsSink
{
public:
    void clear() override
    {
        const std::lock_guard lock(m_mutex);
        rows.clear();
    }
    void hostFound(Ipv4 address, const std::string& mac) override
    {
        const std::lock_guard lock(m_mutex);
        rows[ipv4ToText(address)][2] = mac;
    }
    void hostNamed(Ipv4 address, const std::string& name, const std::string&) override
    {
        const std::lock_guard lock(m_mutex);
        rows[ipv4ToText(address)][1] = name;
    }

    std::map<std::string, std::map<int, std::string>> rows; // read after the run

private:
    std::mutex m_mutex;
};

const char* pathName(platform::ArpPath path)
{
    switch (path) {
    case platform::ArpPath::Raw:
        return "raw";
    case platform::ArpPath::Helper:
        return "helper";
    case platform::ArpPath::Kernel:
        return "kernel";
    case platform::ArpPath::Other:
        break;
    }
    return "other";
}

} // namespace

int main(int argc, char** argv)
{
    std::string helper = platform::findArpHelper();
    int at = 1;
    if (at < argc && std::strcmp(argv[at], "--no-helper") == 0) {
        helper.clear();
        ++at;
    } else if (at + 1 < argc && std::strcmp(argv[at], "--helper") == 0) {
        helper = argv[at + 1];
        at += 2;
    }
    const std::optional<Ipv4> first = at < argc ? parseAddress(argv[at]) : std::nullopt;
    const std::optional<Ipv4> last = at + 1 < argc ? parseAddress(argv[at + 1]) : std::nullopt;
    if (!first || !last || *last < *first) {
        std::fprintf(stderr,
                     "usage: trellion_scan_bench [--helper PATH | --no-helper] FIRST LAST\n");
        return 2;
    }
    LocalNetworkInfo local;
    if (!InitNetwork() || !DiscoverLocalNetwork(local, platform::systemAdapterSource(),
                                                platform::systemHostNameSource())) {
        std::fprintf(stderr, "trellion_scan_bench: cannot read the adapter table\n");
        return 1;
    }

    // From the press of Start Scan: the window makes its resolver for each run.
    const Clock::time_point start = Clock::now();
    const std::unique_ptr<platform::ArpResolver> resolver = platform::makeSystemArpResolver(helper);
    RecordingWindow window;
    RecordingSink sink;
    std::atomic<bool> stop{false};
    RunScan(window, sink, ScanServices{*resolver, platform::systemNameLookup(), local, stop},
            AddressRange{*first, *last});

    for (const auto& [address, cells] : sink.rows) {
        const auto mac = cells.find(2);
        const auto name = cells.find(1);
        std::printf("host\t%s\t%s\t%s\n", address.c_str(),
                    mac != cells.end() ? mac->second.c_str() : "",
                    name != cells.end() ? name->second.c_str() : "");
    }
    std::printf("path\t%s\n", pathName(resolver->path()));
    std::printf("finish\t%.3f\t%s\n",
                std::chrono::duration<double>(window.finishedAt - start).count(),
                window.finishText.c_str());
    return 0;
}
