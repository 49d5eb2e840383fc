/*
 * Turns the requested path into a resolver for the sweep, or into one sentence that tells the user
 * why that path cannot serve. chooseResolver makes the decision. A raw or helper path asked for by
 * name does not fall over to another path: its failure gives a null resolver and a sentence. When
 * a helper does not start, helperRefusal words the reason, and for a missing privilege it also
 * looks into how the grant fails.
 */
#include "cli/arp_path_choice.h"

#include "arp/arp_system.h"
#include "arp/helper/arp_helper_install.h"
#include "arp/helper/arp_helper_resolver.h"

#include <unistd.h>

namespace trellion::cli {

const char RawPathRefusal[] = "The raw ARP path needs CAP_NET_RAW, which this process does not "
                              "hold; run as root, or use --path helper or --path kernel.";

// One sentence for each reason a helper serves no sweep, each with what helps.
std::string helperRefusal(const std::string& path, arp::HelperUnavailable why)
{
    using arp::HelperUnavailable;
    switch (why) {
    case HelperUnavailable::Missing:
        return "No ARP helper program can be started at " + path + ".";
    case HelperUnavailable::Busy:
        return "The ARP helper " + path +
               " holds its right but is busy: as many helpers serve sweeps now as may, so try "
               "again in a few seconds, or use --path kernel.";
    case HelperUnavailable::NoGreeting:
        return "The ARP helper " + path +
               " did not answer as this version's helper does; install the helper built with "
               "this trellion-scan.";
    // Leaves the switch instead of returning, since this reason alone does not tell the user what
    // would help; helperGrant below finds the cause.
    case HelperUnavailable::NotPrivileged:
        break;
    }
    switch (arp::helperGrant(path)) {
    case arp::HelperGrant::NosuidMount:
        return "The ARP helper " + path +
               " lies on a file system mounted nosuid, where its right to send ARP requests has "
               "no effect; install it on another file system, or use --path kernel.";
    case arp::HelperGrant::GrantedButWithheld:
        return "The ARP helper " + path +
               " holds the right to send ARP requests, but this process withholds it from its "
               "children (its capability bounding set or no_new_privs); use --path kernel.";
    case arp::HelperGrant::NotGranted:
        break;
    }
    return "The ARP helper " + path +
           " holds no right to send ARP requests (grant it once with: sudo setcap "
           "cap_net_raw+ep " +
           path + ").";
}

ResolverChoice chooseResolver(PathChoice choice, const std::string& helperPath)
{
    switch (choice) {
    case PathChoice::Automatic:
        return {arp::makeSystemArpResolver(helperPath), {}};
    case PathChoice::Raw:
        // A null result is reported as the missing CAP_NET_RAW.
        if (auto raw = arp::makeRawArpResolver()) {
            return {std::move(raw), {}};
        }
        return {nullptr, RawPathRefusal};
    case PathChoice::Helper: {
        if (helperPath.empty()) {
            return {nullptr, "No trellion-arp-helper was found beside trellion-scan; give its "
                             "place with --helper FILE."};
        }
        // An early check with a plain sentence. A file that passes can still fail to start as a
        // helper, and then helper.why gives the reason.
        if (::access(helperPath.c_str(), X_OK) != 0) {
            return {nullptr, "No ARP helper program can be started at " + helperPath + "."};
        }
        // A helper that breaks down during the sweep hands its questions to the kernel, as it
        // does for the window: a broken helper costs time, not hosts.
        arp::HelperStart helper =
            arp::startHelperArpResolver(helperPath, arp::makeKernelArpResolver());
        if (helper.resolver) {
            return {std::move(helper.resolver), {}};
        }
        return {nullptr, helperRefusal(helperPath, helper.why)};
    }
    case PathChoice::Kernel:
        return {arp::makeKernelArpResolver(), {}};
    }
    // Reached only by a value outside the enumerators; it gives a null resolver with an empty
    // error.
    return {};
}

} // namespace trellion::cli
