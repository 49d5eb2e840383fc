/*
 * Decides which path a sweep's ARP requests take, and builds the resolver for it. chooseArpPath
 * holds the decision alone and reaches the system through the two callbacks in ArpPathTries, while
 * chooseArpResolver supplies callbacks that open real resolvers and keep the one that worked.
 * Automatic moves on quietly when a path is closed, whereas a path asked for by name ends in a
 * refusal sentence.
 */
#include "arp/arp_system.h"

#include "arp/helper/arp_helper_install.h"
#include "arp/helper/arp_helper_resolver.h"

namespace trellion::arp {
namespace {

// One sentence for each reason a helper serves no sweep, each with what helps.
std::string helperRefusal(const std::string& path, HelperUnavailable why)
{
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
    // Only this reason needs a look at the helper's file, so it leaves the switch and goes on to
    // helperGrant.
    case HelperUnavailable::NotPrivileged:
        break;
    }
    switch (helperGrant(path)) {
    case HelperGrant::NosuidMount:
        return "The ARP helper " + path +
               " lies on a file system mounted nosuid, where its right to send ARP requests has "
               "no effect; install it on another file system, or use --path kernel.";
    case HelperGrant::GrantedButWithheld:
        return "The ARP helper " + path +
               " holds the right to send ARP requests, but this process withholds it from its "
               "children (its capability bounding set or no_new_privs); use --path kernel.";
    case HelperGrant::NotGranted:
        break;
    }
    return "The ARP helper " + path +
           " holds no right to send ARP requests (grant it once with: sudo setcap "
           "cap_net_raw+ep " +
           path + ").";
}

} // namespace

ArpPathVerdict chooseArpPath(PathChoice choice, const std::string& helperPath,
                             const ArpPathTries& tries)
{
    // The choice is tested before the call because trying the raw path may open something; with
    // Helper or Kernel it is not tried at all.
    if ((choice == PathChoice::Raw || choice == PathChoice::Automatic) && tries.raw()) {
        return {ArpPath::Raw, {}};
    }
    if (choice == PathChoice::Raw) {
        return {ArpPath::Raw, RawPathRefusal};
    }
    if (choice == PathChoice::Kernel || (choice == PathChoice::Automatic && helperPath.empty())) {
        return {ArpPath::Kernel, {}};
    }
    // Automatic with an empty path has already gone to the kernel, so only an explicit Helper gets
    // here.
    if (helperPath.empty()) {
        return {ArpPath::Helper, "No trellion-arp-helper was found beside trellion-scan; give its "
                                 "place with --helper FILE."};
    }
    const std::optional<HelperUnavailable> why = tries.helper(helperPath);
    if (!why) {
        return {ArpPath::Helper, {}};
    }
    // The reason is dropped on purpose: under Automatic a helper that does not serve is no error,
    // and the kernel path takes over.
    if (choice == PathChoice::Automatic) {
        return {ArpPath::Kernel, {}};
    }
    return {ArpPath::Helper, helperRefusal(helperPath, *why)};
}

ArpResolverChoice chooseArpResolver(PathChoice choice, const std::string& helperPath)
{
    std::unique_ptr<ArpResolver> resolver;
    // Both callbacks run before chooseArpPath returns, so they may capture resolver by reference.
    // A failed try leaves it null, and a successful one ends the choice, so no later try
    // overwrites it.
    const ArpPathVerdict verdict =
        chooseArpPath(choice, helperPath,
                      {[&] {
                           resolver = makeRawArpResolver();
                           return resolver != nullptr;
                       },
                       [&](const std::string& path) -> std::optional<HelperUnavailable> {
                           // The kernel resolver passed in is the fallback that the helper
                           // resolver turns to if its helper breaks down during the sweep.
                           HelperStart started =
                               startHelperArpResolver(path, makeKernelArpResolver());
                           resolver = std::move(started.resolver);
                           return resolver ? std::nullopt : std::optional(started.why);
                       }});
    if (!verdict.refusal.empty()) {
        return {nullptr, verdict.refusal};
    }
    // Choosing the kernel path calls no callback that builds its resolver, so it is made here.
    if (verdict.path == ArpPath::Kernel) {
        resolver = makeKernelArpResolver();
    }
    return {std::move(resolver), {}};
}

std::unique_ptr<ArpResolver> makeSystemArpResolver(const std::string& helperPath)
{
    // Dropping the refusal loses nothing, since each outcome of Automatic in chooseArpPath carries
    // an empty one.
    return chooseArpResolver(PathChoice::Automatic, helperPath).resolver;
}

std::unique_ptr<ArpResolver> makeSystemArpResolver()
{
    return makeSystemArpResolver(findArpHelper());
}

const char* arpPathName(ArpPath path)
{
    switch (path) {
    case ArpPath::Raw:
        return "raw";
    case ArpPath::Helper:
        return "helper";
    case ArpPath::Kernel:
        return "kernel";
    case ArpPath::Other:
        break;
    }
    return "other";
}

} // namespace trellion::arp
