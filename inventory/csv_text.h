#pragma once

#include <string>
#include <vector>

// CSV as trellion-scan writes it and the Devices view exports it. The cells are written as
// given; making them safe to show is the caller's part.
namespace trellion::inventory {

// One CSV field: quoted, with its quotes doubled, when it holds a comma, a quote or a line end.
std::string csvField(const std::string& field);

// One CSV line of the cells, ended with "\n".
std::string csvLine(const std::vector<std::string>& cells);

} // namespace trellion::inventory
