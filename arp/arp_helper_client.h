#pragma once

#include "arp/arp.h"
#include "arp/arp_helper_protocol.h"
#include "arp/file_descriptor.h"
#include "arp/wide_sweep.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

// The helper path: ARP requests sent by trellion-arp-helper, a small program of ours that holds
// CAP_NET_RAW (granted once with setcap) so that Trellion itself needs no privileges. Trellion
// starts it as a child, talks to it over its stdin/stdout (arp/arp_helper_protocol.h) and
// hands every question it cannot get answered there to a fallback resolver.
namespace trellion::arp {

inline constexpr char kArpHelperName[] = "trellion-arp-helper";

struct ArpHelperTimings
{
    // Until the helper's hello; a helper that says nothing by then is not used.
    std::chrono::milliseconds hello{2000};
    // Until the reply to one request; a helper that misses it is ended and not used again.
    std::chrono::milliseconds reply{kRawWait + std::chrono::milliseconds(1000)};
};

// Starts the helper at helperPath (an argument list, no shell, an empty environment). Nothing
// when it is missing, cannot be started, says it holds no packet socket or that as many helpers
// serve already as may, or does not greet with the right magic and version in time. After that, any
// misbehaviour (exit, garbage, a reply for an address never asked, an oversize frame, a missed
// reply) ends the helper, and every pending and later question goes to fallback: a broken helper
// costs time, not hosts. One helper takes kHelperRequestLimit questions of one sweep and lives a
// few seconds past the last one; questions it refuses, and those after its end, go to fallback too.
std::unique_ptr<ArpResolver> makeHelperArpResolver(const std::string& helperPath,
                                                   std::unique_ptr<ArpResolver> fallback,
                                                   ArpHelperTimings timings = {});

// Why the helper serves no sweep.
enum class HelperUnavailable
{
    Missing,       // no executable file there, or it could not be started
    NotPrivileged, // it started but could not open its packet socket (helperGrant says why)
    Busy,          // it is fine, but as many helpers serve already as may
    NoGreeting,    // no hello in time, or not one of this version's
};

struct HelperStart
{
    std::unique_ptr<ArpResolver> resolver;              // null when the helper serves no sweep
    HelperUnavailable why = HelperUnavailable::Missing; // then why
};

// makeHelperArpResolver, saying why when the helper is not used.
HelperStart startHelperArpResolver(const std::string& helperPath,
                                   std::unique_ptr<ArpResolver> fallback,
                                   ArpHelperTimings timings = {});

// A helper that sweeps a whole range for trellion-scan (the protocol's sweep): it runs the raw
// path's wide sweep on its packet socket and sends back what it found.
struct HelperRangeOutcome
{
    std::optional<WideSweepResult> result; // nothing when the helper refused or broke down
    HelperSweepVerdict verdict = HelperSweepVerdict::Done; // a refusal says why
};

// Without a progress report for this long during a sweep, the helper is taken for broken.
inline constexpr std::chrono::milliseconds kHelperSilenceLimit{5000};

class HelperRangeSweep;
struct HelperRangeStart
{
    std::unique_ptr<HelperRangeSweep> sweep;            // null when the helper serves no sweep
    HelperUnavailable why = HelperUnavailable::Missing; // then why
};

class HelperRangeSweep final
{
public:
    // Starts the helper at helperPath and waits for its hello, as startHelperArpResolver does.
    static HelperRangeStart
    start(const std::string& helperPath,
          std::chrono::milliseconds hello = std::chrono::milliseconds(2000));
    ~HelperRangeSweep();
    HelperRangeSweep(const HelperRangeSweep&) = delete;
    HelperRangeSweep& operator=(const HelperRangeSweep&) = delete;

    // The one sweep of this helper: first to last on interfaceName at settings' rate. Once stop
    // is set the helper sends no further request. progress as WideSweep::run calls it.
    HelperRangeOutcome run(uint32_t first, uint32_t last, const SweepPlanSettings& settings,
                           const std::string& interfaceName, const std::atomic<bool>& stop,
                           const WideSweep::Progress& progress);

private:
    HelperRangeSweep(pid_t child, int socket);
    pid_t m_child;
    FileDescriptor m_socket;
    std::unique_ptr<HelperFrameReader> m_frames;
};

// Why a helper could not open its packet socket, as far as the file tells.
enum class HelperGrant
{
    NotGranted,         // the file holds no CAP_NET_RAW (setcap cap_net_raw+ep was never run)
    NosuidMount,        // its file system is mounted nosuid, where file capabilities do nothing
    GrantedButWithheld, // granted, but the process that started it withholds the capability
                        // (its bounding set, or no_new_privs)
};
HelperGrant helperGrant(const std::string& helperPath);

// Where the helper is looked for, for a program in programDir: beside it, in
// ../libexec/trellion (installed), and in ../arp/helper (the build tree).
std::vector<std::string> arpHelperCandidates(const std::string& programDir);

// The first candidate for the running program that is an executable file; empty if none.
std::string findArpHelper();

} // namespace trellion::arp
