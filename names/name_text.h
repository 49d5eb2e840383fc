#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace trellion::names {

// A name from the network as it may be shown and stored: valid UTF-8 of 1 to 255 bytes,
// without control codes (C0, DEL, C1, or the bidirectional controls, isControlCode), which a
// terminal could take as commands or a viewer use to disguise the name. Nothing for a name that
// breaks a rule. The text is kept as it came: a NetBIOS name "." or ".." is a name.
std::optional<std::string> displayableName(std::string_view text);

// A DNS name (reverse DNS, mDNS): the root's trailing dot left out, then displayableName's
// rules. Nothing for an empty name or one that ends in an empty label.
std::optional<std::string> displayableDnsName(std::string_view text);

} // namespace trellion::names
