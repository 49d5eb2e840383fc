#pragma once

#include "scan/ipv4.h"

#include <string>

namespace trellion::scan {

// What the scan run and its probes report about the hosts they find. Implementations are safe
// to call from any thread and never make the caller wait for the window.
class ResultsSink
{
public:
    virtual ~ResultsSink() = default;
    // A new run starts: the results of the last one go.
    virtual void clear() = 0;
    // A host answered: its row appears, red while its name is looked up.
    virtual void hostFound(Ipv4 address, const std::string& mac) = 0;
    // The host's lookup ended: its row gets the name and description and turns black.
    virtual void hostNamed(Ipv4 address, const std::string& name,
                           const std::string& description) = 0;
};

} // namespace trellion::scan
