#pragma once

#include "cli/scan_hosts.h"

#include <string>
#include <variant>
#include <vector>

namespace trellion::cli {

// The hosts of a previous sweep, read from its JSON document (docs/scan-json.md); hosts it
// marked gone are not among them, since they were absent then too.
struct PreviousSweep
{
    std::vector<ScanHost> hosts;
};

// The previous sweep, or one sentence saying why the text is not one.
std::variant<PreviousSweep, std::string> readPreviousSweep(const std::string& json,
                                                           const std::string& name);

// Marks every host of report against previous, and adds the previous hosts that did not
// answer now as gone, as far as they lie in this sweep's range (a host outside it was not
// asked). The hosts stay in address order.
void markAgainst(ScanReport& report, const PreviousSweep& previous);

// What a mark adds to the description in the window's report formats; empty for unchanged.
std::string markDescription(const ScanHost& host);

} // namespace trellion::cli
