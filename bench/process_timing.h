#pragma once

#include <optional>
#include <string>
#include <vector>

namespace trellion::bench {

// A finished process's times, in seconds.
struct ProcessTimes
{
    double wall = 0;
    double cpu = 0; // user and system
};

// Runs a program as a whole process (its start and end included), its standard output to
// outputPath and its standard error to this one's, waiting at most timeoutSeconds (then it is
// killed). Its times; nothing when it could not start, failed, ran out of time or a stop was
// requested.
std::optional<ProcessTimes> timedRun(const std::vector<std::string>& arguments,
                                     const std::string& outputPath, int timeoutSeconds);

} // namespace trellion::bench
