#pragma once

#include <functional>
#include <string>

// Saving a file over an older one without ever losing it: the new bytes go to a temporary file
// beside the target, which takes the target's place only once it is completely written.
namespace trellion::platform {

// Writes what compose() returns (called once the new file could be created) to path. False,
// with the old file and its directory as they were, when the file cannot be created, written
// or put in place (a missing or read-only directory, a read-only file, a full disk).
//
//  - An existing file keeps its permission bits (and its group where we may keep it).
//  - A path that is a symbolic link saves into the file the link points to, when that file
//    exists, is a regular file and belongs to the user; it is replaced there and the link keeps
//    pointing to it. A link to a file of someone else, to something that is not a regular file,
//    or to nothing is refused: a report is never written through a link into a file the user
//    does not own, nor into a place the link's maker chose.
//  - A path that names something other than a regular file (a device, a pipe) is written in
//    place, as the user asked; a directory is refused.
bool replaceFile(const std::string& path, const std::function<std::string()>& compose);

} // namespace trellion::platform
