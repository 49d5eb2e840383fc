#pragma once

#include "arp/arp.h"
#include "platform/name_lookup.h"
#include "scan/local_network.h"
#include "scan/results_sink.h"

#include <atomic>
#include <mutex>
#include <string>

namespace trellion {

// Set by the window to stop a run; polled by the run and by every probe.
inline std::atomic<bool> StopRequested{false};

inline constexpr char LookingUpText[] = "Found! Getting Host Name Now....";
inline constexpr char LocalSystemText[] = "This is Your Local System";
inline constexpr char RouterText[] = "This is Your Router/Modem";
inline constexpr std::int64_t ColourRed = 0x0000FF;
inline constexpr std::int64_t ColourBlack = 0x000000;
inline constexpr std::int64_t ColourWhite = 0xFFFFFF;

// What every probe of one run shares.
struct ProbeContext
{
    platform::ArpResolver& resolver;
    platform::NameLookup& names;
    const LocalNetworkInfo& local;
    std::mutex& rowInsertLock;
    const std::atomic<bool>& stopRequested;
};

// The work item of one probe thread; owned by the run, outliving its probe.
struct ScanTarget
{
    std::string addressText;
    ResultsSink* resultsList = nullptr;
};

// "00-1A-2B-3C-4D-5E" from the first length bytes.
std::string formatMac(const std::uint8_t* bytes, int length);

// Reverse lookup with the first letter upper-cased; false when stopping or nameless.
bool LookUpHostName(const std::string& address, std::string& name, const ProbeContext& context);

// One address: ARP request, then the row, its name and its description.
int ProbeHost(ScanTarget* target, const ProbeContext& context);

} // namespace trellion
