#include "platform/file_replacement.h"

#include "platform/write_all.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace trellion::platform {
namespace {

// Where the new bytes go and what they replace.
struct Destination
{
    std::string path;                 // the name that will hold the new file
    std::optional<struct stat> older; // the regular file it replaces, if any
    bool inPlace = false;             // not a regular file: written where it is
};

// The place to save to, as the rules of replaceFile say; nothing when saving is refused.
std::optional<Destination> destinationOf(const std::string& path)
{
    struct stat link
    {};
    if (::lstat(path.c_str(), &link) != 0) {
        if (errno == ENOENT) {
            return Destination{path, std::nullopt, false};
        }
        return std::nullopt;
    }
    std::string target = path;
    struct stat file = link;
    if (S_ISLNK(link.st_mode)) {
        char resolved[PATH_MAX];
        if (::realpath(path.c_str(), resolved) == nullptr || ::stat(resolved, &file) != 0 ||
            !S_ISREG(file.st_mode) || file.st_uid != ::geteuid()) {
            return std::nullopt;
        }
        target = resolved;
    }
    if (S_ISDIR(file.st_mode)) {
        return std::nullopt;
    }
    if (!S_ISREG(file.st_mode)) {
        return Destination{target, std::nullopt, true};
    }
    // A file we may not write is not ours to replace either.
    if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
        return std::nullopt;
    }
    return Destination{target, file, false};
}

std::string directoryOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string baseNameOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A new, empty file beside path, created with the process's usual permissions (0666 less the
// umask); its name is left in created. -1 when it cannot be made.
int createBeside(const std::string& path, std::string& created)
{
    for (int attempt = 0; attempt < 16; ++attempt) {
        unsigned long long random = 0;
        if (::getrandom(&random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
            return -1;
        }
        char suffix[24];
        std::snprintf(suffix, sizeof suffix, ".%016llx", random);
        created = directoryOf(path) + "/." + baseNameOf(path) + suffix;
        const int fd =
            ::open(created.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) {
            return fd;
        }
    }
    return -1;
}

bool writeInPlace(const std::string& path, const std::function<std::string()>& compose)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool written = writeAll(fd, compose());
    const bool closed = ::close(fd) == 0;
    return written && closed;
}

} // namespace

bool replaceFile(const std::string& path, const std::function<std::string()>& compose)
{
    const std::optional<Destination> destination = destinationOf(path);
    if (!destination) {
        return false;
    }
    if (destination->inPlace) {
        return writeInPlace(destination->path, compose);
    }
    std::string temporary;
    const int fd = createBeside(destination->path, temporary);
    if (fd < 0) {
        return false;
    }
    bool done = true;
    if (destination->older) {
        done = ::fchmod(fd, destination->older->st_mode & 07777) == 0;
        // Keeping the group is a courtesy: allowed only where we belong to it.
        [[maybe_unused]] const int kept =
            ::fchown(fd, static_cast<uid_t>(-1), destination->older->st_gid);
    }
    // Written and on the disk before it takes the old file's place: a full disk shows here.
    done = done && writeAll(fd, compose()) && ::fsync(fd) == 0;
    done = ::close(fd) == 0 && done;
    done = done && ::rename(temporary.c_str(), destination->path.c_str()) == 0;
    if (!done) {
        ::unlink(temporary.c_str());
    }
    return done;
}

} // namespace trellion::platform
