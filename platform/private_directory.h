#pragma once

#include <optional>
#include <string>
#include <vector>

namespace trellion::platform {

// Where the program keeps files only this user may touch (the report banner), in order of
// preference, each ending in '/': "trellion/" in the user's cache directory, which outlives
// the session as the reports that show the banner do, then "$XDG_RUNTIME_DIR/trellion/". The
// shared /tmp is never one of them.
std::vector<std::string> privateDirectoryCandidates();

// Creates the directory and its missing parents with mode 0700, or accepts an existing one
// only when it is a real directory (not a link) owned by this user; its mode is then set
// to 0700. False when the directory cannot be made safe.
bool ensurePrivateDirectory(const std::string& directory);

// The first candidate that could be made safe, ending in '/'.
std::optional<std::string> privateDirectory();

} // namespace trellion::platform
