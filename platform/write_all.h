#pragma once

#include <string_view>

namespace trellion::platform {

// Writes every byte to the descriptor, going on after short writes and interruptions.
// False on the first error.
bool writeAll(int fd, std::string_view bytes);

} // namespace trellion::platform
