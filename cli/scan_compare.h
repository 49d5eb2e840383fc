#pragma once

#include "cli/scan_hosts.h"

#include <cstddef>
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

// The most a previous sweep's file may hold: a sweep's JSON document of a full /24 with every
// name is well under a tenth of it, and reading stops here (--compare /dev/zero).
inline constexpr std::size_t PreviousSweepSizeLimit = 4 * 1024 * 1024;

// The previous sweep, or one sentence saying why the text is not one. Addresses and MAC
// addresses are read strictly (four decimal octets; six hexadecimal bytes joined by '-' or
// ':'), and the sentence names the first host that breaks a rule or repeats an address.
std::variant<PreviousSweep, std::string> readPreviousSweep(const std::string& json,
                                                           const std::string& name);

// readPreviousSweep on the file at path, of which at most PreviousSweepSizeLimit bytes are
// read; a file that cannot be read or holds more gets a sentence of its own.
std::variant<PreviousSweep, std::string> loadPreviousSweep(const std::string& path);

// Marks every host of report against previous (by the address's and MAC address's values), and adds
// the previous hosts that did not answer now as gone, as far as they lie in this sweep's range (a
// host outside it was not asked). The hosts stay in address order.
void markAgainst(ScanReport& report, const PreviousSweep& previous);

// What a mark adds to the description in the window's report formats; empty for unchanged.
std::string markDescription(const ScanHost& host);

} // namespace trellion::cli
