#pragma once

// The hosts the golden "hosts" reports (tests/golden/report/) were written from: entities, padding,
// UTF-8, commas and quotes, an empty name.
#include "report/report_writers.h"

#include <vector>

namespace trellion::testing {

inline std::vector<results::ReportRow> goldenHostRows()
{
    return {
        {"192.168.1.1", "Router & <Gateway> \"main\"", "00-1A-2B-3C-4D-5E",
         "This is Your Router/Modem"},
        {"192.168.1.7", "  padded-name\t ", "00-1A-2B-3C-4D-5F", "x"},
        {"192.168.1.20",
         "\xC5\x81\xC3\xB3"
         "d\xC5\xBA-caf\xC3\xA9",
         "AA-BB-CC-DD-EE-FF", "   "},
        {"192.168.1.30", "host,with,commas", "11-22-33-44-55-66", "Say \"hi\", then go"},
        {"192.168.1.40", "", "22-33-44-55-66-77", "\xC3\xA9"},
    };
}

} // namespace trellion::testing
