#pragma once

#include <string_view>

namespace trellion::platform {

// Writes every byte to the descriptor, going on after short writes and interruptions.
// False on the first error.
bool writeAll(int fd, std::string_view bytes);

// The same for a connected socket, except that a peer that has gone away is an error, never a
// SIGPIPE that would end the program.
bool sendAll(int socket, std::string_view bytes);

} // namespace trellion::platform
