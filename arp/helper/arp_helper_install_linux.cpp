/*
 * Finds the helper program relative to the running executable, and reads from its file why it may
 * lack the right to open a packet socket. findArpHelper tries the candidate places in order and
 * takes the first that executableFile accepts, while helperGrant inspects a path it is given.
 */
#include "arp/helper/arp_helper_install.h"

#include <sys/capability.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace trellion::arp {
namespace {

std::string programDirectory()
{
    char path[4096];
    // readlink adds no terminator, so the string below is built from the returned length.
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) {
        return {};
    }
    const std::string program(path, static_cast<std::size_t>(length));
    const std::size_t slash = program.rfind('/');
    // /opt/bin/trellion-scan gives /opt/bin. A program directly under the root gives an empty
    // string, which findArpHelper treats as no directory known.
    return slash == std::string::npos ? std::string{} : program.substr(0, slash);
}

} // namespace

HelperGrant helperGrant(const std::string& helperPath)
{
    // The kernel ignores file capabilities on a file system mounted nosuid, granted or not.
    struct statvfs volume
    {};
    if (::statvfs(helperPath.c_str(), &volume) == 0 && (volume.f_flag & ST_NOSUID) != 0) {
        return HelperGrant::NosuidMount;
    }
    // Null covers both a file without capabilities and one whose capabilities cannot be read.
    cap_t granted = ::cap_get_file(helperPath.c_str());
    if (granted == nullptr) {
        return HelperGrant::NotGranted;
    }
    cap_flag_value_t permitted = CAP_CLEAR;
    cap_flag_value_t effective = CAP_CLEAR;
    const bool read = ::cap_get_flag(granted, CAP_NET_RAW, CAP_PERMITTED, &permitted) == 0 &&
                      ::cap_get_flag(granted, CAP_NET_RAW, CAP_EFFECTIVE, &effective) == 0;
    ::cap_free(granted);
    // GrantedButWithheld is reached by elimination: the file is in order, so the starting process
    // must be the cause. That holds only when the helper has already reported that it is not
    // privileged.
    return read && permitted == CAP_SET && effective == CAP_SET ? HelperGrant::GrantedButWithheld
                                                                : HelperGrant::NotGranted;
}

std::vector<std::string> arpHelperCandidates(const std::string& programDir)
{
    const std::string name = ArpHelperName;
    return {programDir + "/" + name, programDir + "/../libexec/trellion/" + name,
            programDir + "/../arp/helper/" + name};
}

std::string findArpHelper()
{
    const std::string directory = programDirectory();
    if (directory.empty()) {
        return {};
    }
    for (const std::string& candidate : arpHelperCandidates(directory)) {
        if (executableFile(candidate)) {
            return candidate;
        }
    }
    return {};
}

bool executableFile(const std::string& path)
{
    struct stat info
    {};
    // Directories usually pass the execute test too, so the regular-file test is what keeps them
    // out. stat follows symbolic links, so a link to the helper is accepted.
    return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

} // namespace trellion::arp
