#include "platform/private_directory.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace trellion::platform {
namespace {

// Relative values of the XDG variables are invalid and must be ignored.
std::optional<std::string> absoluteEnvironmentPath(const char* name)
{
    const char* value = std::getenv(name);
    if (value == nullptr || value[0] != '/') {
        return std::nullopt;
    }
    return std::string(value);
}

bool createWithParents(const std::string& directory)
{
    if (::mkdir(directory.c_str(), 0700) == 0 || errno == EEXIST) {
        return true;
    }
    if (errno != ENOENT) {
        return false;
    }
    const std::size_t slash = directory.find_last_of('/', directory.size() - 1);
    if (slash == std::string::npos || slash == 0) {
        return false;
    }
    return createWithParents(directory.substr(0, slash)) &&
           (::mkdir(directory.c_str(), 0700) == 0 || errno == EEXIST);
}

} // namespace

std::vector<std::string> privateDirectoryCandidates()
{
    // The cache directory outlives the session, so saved reports keep their picture; the
    // runtime directory, removed at logout, serves only when the cache cannot be used.
    std::vector<std::string> candidates;
    if (const auto cache = absoluteEnvironmentPath("XDG_CACHE_HOME")) {
        candidates.push_back(*cache + "/trellion/");
    } else if (const auto home = absoluteEnvironmentPath("HOME")) {
        candidates.push_back(*home + "/.cache/trellion/");
    }
    if (const auto runtime = absoluteEnvironmentPath("XDG_RUNTIME_DIR")) {
        candidates.push_back(*runtime + "/trellion/");
    }
    return candidates;
}

bool ensurePrivateDirectory(const std::string& directory)
{
    std::string path = directory;
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    if (path.empty() || path.front() != '/' || !createWithParents(path)) {
        return false;
    }
    // Checked and tightened through one descriptor, so a link swapped in is never followed.
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    struct stat status
    {};
    const bool ours = ::fstat(fd, &status) == 0 && S_ISDIR(status.st_mode) &&
                      status.st_uid == ::geteuid() &&
                      ((status.st_mode & 07777) == 0700 || ::fchmod(fd, 0700) == 0);
    ::close(fd);
    return ours;
}

std::optional<std::string> privateDirectory()
{
    for (const std::string& candidate : privateDirectoryCandidates()) {
        if (ensurePrivateDirectory(candidate)) {
            return candidate;
        }
    }
    return std::nullopt;
}

} // namespace trellion::platform
