/*
 * Sorts a found host into local, gateway or neither, and fills in its names. nameHost relies on
 * the role already stored in the host, so roleOf's result must be set first.
 */
#include "sweep/host_naming.h"

#include <algorithm>

namespace trellion::sweep {

Role roleOf(scan::Ipv4 address, const scan::LocalNetworkInfo& local)
{
    // Addresses are compared as text, so the stored ones must be spelled as ipv4ToText spells
    // them.
    const std::string text = scan::ipv4ToText(address);
    const auto& locals = local.localAddresses;
    if (std::find(locals.begin(), locals.end(), text) != locals.end()) {
        return Role::Local;
    }
    return text == local.gatewayAddress ? Role::Gateway : Role::None;
}

bool LookUpHostName(const std::string& address, std::string& name, platform::NameLookup& names,
                    const std::atomic<bool>& stopRequested)
{
    if (stopRequested.load()) {
        return false;
    }
    auto found = names.reverseLookup(address);
    if (!found) {
        return false;
    }
    // Keeps at most 999 characters; name is written only on success.
    name = found->substr(0, 999);
    scan::CapitalizeFirstLetter(name);
    return true;
}

void nameHost(SweptHost& host, const NameSources& names, const scan::LocalNetworkInfo& local,
              const std::atomic<bool>& stopRequested)
{
    if (host.role == Role::Local && !local.hostName.empty()) {
        host.listName = local.hostName;
        host.ownName = local.hostName;
        return;
    }
    const std::string address = scan::ipv4ToText(host.address);
    // A failed lookup leaves the old text in place, hence the clearing.
    if (!LookUpHostName(address, host.listName, names.lookup, stopRequested)) {
        host.listName.clear();
    }
    // Consulted even when the reverse lookup gave no name.
    if (names.chain != nullptr) {
        host.names = names.chain->namesOf(address);
    }
}

} // namespace trellion::sweep
