#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace trellion::names {

// A name from the network as it may be shown and stored: valid UTF-8 of at most 255 bytes,
// without control characters (C0, DEL or C1), which a terminal could take as commands;
// without a trailing dot. Nothing for a name that is empty or breaks a rule.
std::optional<std::string> displayableName(std::string_view text);

} // namespace trellion::names
