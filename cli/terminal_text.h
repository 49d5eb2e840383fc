#pragma once

#include <string>
#include <string_view>

namespace trellion::cli {

// Text from the network or the user as it may reach a terminal: control characters (C0, DEL,
// C1), bidirectional overrides and bytes that are not UTF-8 become U+FFFD, so that no escape
// sequence or reordering comes through. Everything else stays as given.
std::string terminalSafe(std::string_view text);

} // namespace trellion::cli
