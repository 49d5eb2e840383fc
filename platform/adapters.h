#pragma once

#include <optional>
#include <string>
#include <vector>

namespace trellion::platform {

// One network adapter as the discovery rules see it: dotted texts, "0.0.0.0" where the
// adapter has no address, mask or default gateway.
struct AdapterRecord
{
    int index = 0;
    bool isLoopback = false;
    std::string name;
    std::string description;
    std::string address = "0.0.0.0";
    std::string mask = "0.0.0.0";
    std::string gateway = "0.0.0.0";

    bool operator==(const AdapterRecord&) const = default;
};

class AdapterSource
{
public:
    virtual ~AdapterSource() = default;
    // The adapters in interface-index order; nothing when the table cannot be read.
    virtual std::optional<std::vector<AdapterRecord>> readAdapters() = 0;
};

class HostNameSource
{
public:
    virtual ~HostNameSource() = default;
    virtual std::optional<std::string> hostName() = 0;
};

// The system's own sources (rtnetlink, gethostname).
AdapterSource& systemAdapterSource();
HostNameSource& systemHostNameSource();

// Best human text for an interface: hardware database vendor and model, else the driver,
// else the interface name. VMware's host-side virtual interfaces (vmnetN) say so.
std::string describeInterface(const std::string& name, const std::string& vendorModel,
                              const std::string& driver);

} // namespace trellion::platform
