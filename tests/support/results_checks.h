#pragma once

#include "results/scan_results.h"

namespace trellion::testing {

// True once the results hold `hosts` rows and every lookup has ended: the last report of a
// sweep whose probes each found one host has been applied.
inline bool everyHostNamed(const results::ScanResults& results, int hosts)
{
    if (results.rowCount() != hosts) {
        return false;
    }
    for (int position = 0; position < hosts; ++position) {
        if (results.row(position).lookup != results::LookupState::Done) {
            return false;
        }
    }
    return true;
}

} // namespace trellion::testing
