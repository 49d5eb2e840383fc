#pragma once

#include <array>
#include <string>

namespace trellion::results {

// One row of the results list as the reports and the copy command see it: address, host name,
// MAC address and description, each as UTF-8 exactly as the list holds it.
using ReportRow = std::array<std::string, 4>;

} // namespace trellion::results
