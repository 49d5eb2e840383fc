#pragma once

#include <string>
#include <vector>

// Where trellion-arp-helper is installed, and what its file was granted.
namespace trellion::arp {

inline constexpr char ArpHelperName[] = "trellion-arp-helper";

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

// A regular file at path that this process may execute.
bool executableFile(const std::string& path);

} // namespace trellion::arp
