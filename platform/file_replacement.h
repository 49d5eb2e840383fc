#pragma once

#include <functional>
#include <string>
#include <string_view>

// Saving a file over an older one without ever losing it: the new bytes go to a temporary file
// beside the target, which takes the target's place only once it is completely written.
namespace trellion::platform {

// Writes what compose() returns (called once the new file could be created) to path. False,
// with errno saying why and the old file and its directory as they were, when the file cannot
// be created, written or put in place (a missing or read-only directory, a read-only file, a
// full disk).
//
//  - Any name the file system accepts saves: the temporary file's name is short and never
//    derived from the target's.
//  - The temporary file is private to the user (0600) from its creation until it has taken the
//    older file's group and permission bits; a new file then gets the usual permissions (0666
//    less the umask). When the older file's group cannot be kept and its permission bits give
//    that group more than everyone else, saving is refused (EPERM): another group must not
//    gain what the older file gave its own.
//  - A symbolic link is followed, in the folders of the path as in its last name, only when it
//    belongs to the user or to root (the system's own, such as /dev/stdout); the links of
//    /proc, which no user can make, are the kernel's to follow. Through another user's link
//    saving is refused (EACCES): never into a place the link's maker chose. A last name that
//    is a followed link saves into the regular file it points to when that file is the
//    user's (else EACCES), replaced there, and the link keeps pointing to it; a link to
//    nothing is refused (ENOENT).
//  - A path that names something other than a regular file (a device, a pipe, a terminal) is
//    written in place, as the user asked, and an open file reached through /proc (such as
//    /dev/stdout redirected to a file) is appended to; a directory is refused (EISDIR).
//  - A process killed while saving leaves at most one temporary file, whose name
//    isTemporaryName recognises; the next save into that folder removes those of the user's
//    that no running save holds.
bool replaceFile(const std::string& path, const std::function<std::string()>& compose);

// Why replaceFile(path, ...) would refuse at once, found without creating, opening or writing
// anything (a pipe is not opened, so nothing waits for its reader): 0 when it would go ahead,
// else the errno value it would fail with. The disk can still fill up, and the path change,
// before the save.
int replaceFileRefusal(const std::string& path);

// True for the names of replaceFile's temporary files (".trellion-" 16 hex digits ".part").
bool isTemporaryName(std::string_view name);

} // namespace trellion::platform
