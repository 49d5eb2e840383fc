#pragma once

#include <optional>
#include <string>
#include <vector>

namespace trellion::bench {

// Runs a program as a whole process (its start and end included), its standard output to
// outputPath and its standard error to this one's, waiting at most timeoutSeconds (then it is
// killed). Its wall time in seconds; nothing when it could not start, failed, ran out of time
// or a stop was requested.
std::optional<double> timedRun(const std::vector<std::string>& arguments,
                               const std::string& outputPath, int timeoutSeconds);

} // namespace trellion::bench
