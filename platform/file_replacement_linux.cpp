#include "platform/file_replacement.h"

#include "platform/write_all.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <linux/magic.h>
#include <memory>
#include <optional>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace trellion::platform {
namespace {

constexpr std::string_view TemporaryPrefix = ".trellion-";
constexpr std::string_view TemporarySuffix = ".part";
constexpr std::size_t TemporaryDigits = 16;
// As many links as the kernel follows in one path.
constexpr int MaxLinks = 40;

class Descriptor final
{
public:
    Descriptor() = default;
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor() { reset(); }
    Descriptor(Descriptor&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept
    {
        if (this != &other) {
            reset(std::exchange(other.m_fd, -1));
        }
        return *this;
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int get() const { return m_fd; }
    int release() { return std::exchange(m_fd, -1); }
    bool valid() const { return m_fd >= 0; }
    void reset(int fd = -1)
    {
        if (m_fd >= 0) {
            const int saved = errno; // a failure being reported outlives the clean-up
            ::close(m_fd);
            errno = saved;
        }
        m_fd = fd;
    }

private:
    int m_fd = -1;
};

// Where saving goes, as the rules of replaceFile say.
struct Destination
{
    Descriptor folder; // O_PATH: the folder that holds name
    std::string name;
    std::optional<struct stat> existing; // what name holds now
    bool kernelLink = false;             // name is a link of /proc, for the kernel to follow

    bool inPlace() const { return existing && (kernelLink || !S_ISREG(existing->st_mode)); }
};

std::deque<std::string> namesOf(std::string_view path)
{
    std::deque<std::string> names;
    while (!path.empty()) {
        const std::size_t slash = path.find('/');
        const std::string_view name = path.substr(0, slash);
        if (!name.empty() && name != ".") {
            names.emplace_back(name);
        }
        path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
    }
    return names;
}

bool onProc(int folder)
{
    struct statfs system
    {};
    return ::fstatfs(folder, &system) == 0 && system.f_type == PROC_SUPER_MAGIC;
}

// The link rule: links the user or the system made are followed, no one else's, so that no
// other user chooses where the user's bytes go.
bool mayFollow(const struct stat& link)
{
    return link.st_uid == ::geteuid() || link.st_uid == 0;
}

std::optional<std::string> linkText(int link)
{
    std::string text(PATH_MAX, '\0');
    const ssize_t length = ::readlinkat(link, "", text.data(), text.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= text.size()) {
        errno = length < 0 ? errno : ENAMETOOLONG;
        return std::nullopt;
    }
    text.resize(static_cast<std::size_t>(length));
    return text;
}

// The path walked name by name, each link checked before it is followed. Nothing when saving
// there is refused, with errno saying why.
std::optional<Destination> destinationOf(const std::string& path)
{
    if (path.empty() || path.back() == '/') {
        errno = path.empty() ? ENOENT : EISDIR;
        return std::nullopt;
    }
    std::deque<std::string> left = namesOf(path);
    Descriptor folder(::open(path.front() == '/' ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!folder.valid()) {
        return std::nullopt;
    }
    int links = 0;
    bool lastIsLinked = false; // the last name came from a link's text
    while (!left.empty()) {
        const std::string name = std::move(left.front());
        left.pop_front();
        const bool last = left.empty();
        Descriptor entry(::openat(folder.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        struct stat status
        {};
        if (!entry.valid()) {
            if (errno == ENOENT && last && !lastIsLinked) {
                return Destination{std::move(folder), name, std::nullopt, false};
            }
            return std::nullopt;
        }
        if (::fstat(entry.get(), &status) != 0) {
            return std::nullopt;
        }
        if (S_ISLNK(status.st_mode) && onProc(folder.get())) {
            // A process's open files and folders: no text to read, and no user made them.
            Descriptor followed(::openat(folder.get(), name.c_str(), O_PATH | O_CLOEXEC));
            if (!followed.valid() || ::fstat(followed.get(), &status) != 0) {
                return std::nullopt;
            }
            if (last && !S_ISDIR(status.st_mode)) {
                return Destination{std::move(folder), name, status, true};
            }
            entry = std::move(followed);
        } else if (S_ISLNK(status.st_mode)) {
            if (!mayFollow(status)) {
                errno = EACCES;
                return std::nullopt;
            }
            if (++links > MaxLinks) {
                errno = ELOOP;
                return std::nullopt;
            }
            const std::optional<std::string> text = linkText(entry.get());
            if (!text) {
                return std::nullopt;
            }
            if (text->front() == '/') {
                folder.reset(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
                if (!folder.valid()) {
                    return std::nullopt;
                }
            }
            std::deque<std::string> names = namesOf(*text);
            if (last && (names.empty() || text->back() == '/')) {
                errno = EISDIR;
                return std::nullopt;
            }
            left.insert(left.begin(), names.begin(), names.end());
            lastIsLinked = lastIsLinked || last;
            continue;
        }
        if (S_ISDIR(status.st_mode)) {
            if (last) {
                errno = EISDIR;
                return std::nullopt;
            }
            folder = std::move(entry);
            continue;
        }
        if (!last) {
            errno = ENOTDIR;
            return std::nullopt;
        }
        // A link's last name saves only into a file of the user's own.
        if (lastIsLinked && S_ISREG(status.st_mode) && status.st_uid != ::geteuid()) {
            errno = EACCES;
            return std::nullopt;
        }
        return Destination{std::move(folder), name, status, false};
    }
    errno = EISDIR; // "/", "." and the like
    return std::nullopt;
}

// Why writing to destination would fail before anything is made, or 0.
int refusalOf(const Destination& destination)
{
    if (destination.inPlace()) {
        return ::faccessat(destination.folder.get(), destination.name.c_str(), W_OK, AT_EACCESS) ==
                       0
                   ? 0
                   : errno;
    }
    // A file we may not write is not ours to replace either.
    if (destination.existing &&
        ::faccessat(destination.folder.get(), destination.name.c_str(), W_OK, AT_EACCESS) != 0) {
        return errno;
    }
    return ::faccessat(destination.folder.get(), ".", W_OK | X_OK, AT_EACCESS) == 0 ? 0 : errno;
}

bool isLeftoverOfOurs(int folder, const std::string& name, struct stat& status)
{
    return ::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISREG(status.st_mode) && status.st_uid == ::geteuid() && status.st_nlink == 1;
}

// Removes the temporary files of saves that ended before their file took its place: the
// user's own, which no running save holds locked.
void removeLeftovers(int folder)
{
    const int listing = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0) {
        return;
    }
    const std::unique_ptr<DIR, int (*)(DIR*)> directory(::fdopendir(listing), ::closedir);
    if (!directory) {
        ::close(listing);
        return;
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(directory.get())) {
        if (isTemporaryName(entry->d_name)) {
            names.emplace_back(entry->d_name);
        }
    }
    for (const std::string& name : names) {
        struct stat seen
        {};
        if (!isLeftoverOfOurs(listing, name, seen)) {
            continue;
        }
        const int flags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
        Descriptor leftover(::openat(listing, name.c_str(), O_RDONLY | flags));
        if (!leftover.valid()) {
            leftover.reset(::openat(listing, name.c_str(), O_WRONLY | flags));
        }
        struct stat held
        {};
        struct stat now
        {};
        if (leftover.valid() && ::fstat(leftover.get(), &held) == 0 && held.st_dev == seen.st_dev &&
            held.st_ino == seen.st_ino && ::flock(leftover.get(), LOCK_EX | LOCK_NB) == 0 &&
            isLeftoverOfOurs(listing, name, now) && now.st_ino == held.st_ino) {
            ::unlinkat(listing, name.c_str(), 0);
        }
    }
}

// A new, empty file in folder that only the user may read, locked for as long as it lives
// (see removeLeftovers); its name is left in created.
Descriptor createTemporary(int folder, std::string& created)
{
    for (int attempt = 0; attempt < 16; ++attempt) {
        std::uint64_t random = 0;
        if (::getrandom(&random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
            return Descriptor();
        }
        char digits[TemporaryDigits + 1];
        std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(random));
        created = std::string(TemporaryPrefix) + digits + std::string(TemporarySuffix);
        Descriptor file(::openat(folder, created.c_str(),
                                 O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!file.valid()) {
            if (errno == EEXIST) {
                continue;
            }
            return file;
        }
        // Another save's clean-up may have taken it for a leftover in the moment before the
        // lock: then it is that save's to remove, and this one makes another.
        if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
            continue;
        }
        struct stat status
        {};
        if (::fstat(file.get(), &status) != 0 || status.st_nlink == 0) {
            continue;
        }
        return file;
    }
    errno = EEXIST;
    return Descriptor();
}

// The permission bits a new file is usually made with (0666 less the umask), read without
// changing the umask under the process's other threads.
std::optional<mode_t> usualMode()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Umask:", 0) == 0) {
            char* end = nullptr;
            const unsigned long mask = std::strtoul(line.c_str() + 6, &end, 8);
            if (end != line.c_str() + 6) {
                return static_cast<mode_t>(0666 & ~mask);
            }
        }
    }
    return std::nullopt;
}

// The older file's group on file. False when it cannot be kept and the older file's bits give
// that group more than everyone else: the user's own group must not gain it.
bool keepGroup(int file, const struct stat& older)
{
    struct stat status
    {};
    if (::fstat(file, &status) != 0) {
        return false;
    }
    if (status.st_gid == older.st_gid ||
        ::fchown(file, static_cast<uid_t>(-1), older.st_gid) == 0) {
        return true;
    }
    const mode_t group = (older.st_mode >> 3) & 07;
    const mode_t others = older.st_mode & 07;
    errno = EPERM;
    return (group & ~others) == 0;
}

bool writeInPlace(const Destination& destination, const std::function<std::string()>& compose)
{
    const int flags = O_WRONLY | O_NOCTTY | O_CLOEXEC | (destination.kernelLink ? 0 : O_NOFOLLOW);
    Descriptor file(::openat(destination.folder.get(), destination.name.c_str(), flags));
    struct stat status
    {};
    if (!file.valid() || ::fstat(file.get(), &status) != 0) {
        return false;
    }
    if (status.st_dev != destination.existing->st_dev ||
        status.st_ino != destination.existing->st_ino) {
        errno = EAGAIN; // replaced since it was looked at
        return false;
    }
    // An open file reached through /proc, such as standard output sent to a file: what its
    // opener wrote stays.
    if (S_ISREG(status.st_mode) &&
        ::fcntl(file.get(), F_SETFL, ::fcntl(file.get(), F_GETFL) | O_APPEND) != 0) {
        return false;
    }
    if (!writeAll(file.get(), compose())) {
        return false;
    }
    return ::close(file.release()) == 0;
}

bool replaceAt(const Destination& destination, const std::function<std::string()>& compose)
{
    const int folder = destination.folder.get();
    removeLeftovers(folder);
    std::string temporary;
    Descriptor file = createTemporary(folder, temporary);
    if (!file.valid()) {
        return false;
    }
    const auto fail = [&] {
        const int error = errno;
        ::unlinkat(folder, temporary.c_str(), 0);
        errno = error;
        return false;
    };
    // The group first: changing it clears the set-id bits that the mode then restores.
    if (destination.existing) {
        if (!keepGroup(file.get(), *destination.existing) ||
            ::fchmod(file.get(), destination.existing->st_mode & 07777) != 0) {
            return fail();
        }
    } else if (const std::optional<mode_t> mode = usualMode()) {
        if (::fchmod(file.get(), *mode) != 0) {
            return fail();
        }
    }
    // Written and on the disk before it takes the old file's place: a full disk shows here.
    if (!writeAll(file.get(), compose()) || ::fsync(file.get()) != 0 ||
        ::renameat(folder, temporary.c_str(), folder, destination.name.c_str()) != 0) {
        return fail();
    }
    // The new name on the disk too; the lock goes with the descriptor.
    const Descriptor listing(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (listing.valid()) {
        ::fsync(listing.get());
    }
    return true;
}

} // namespace

bool isTemporaryName(std::string_view name)
{
    if (name.size() != TemporaryPrefix.size() + TemporaryDigits + TemporarySuffix.size() ||
        name.substr(0, TemporaryPrefix.size()) != TemporaryPrefix ||
        name.substr(name.size() - TemporarySuffix.size()) != TemporarySuffix) {
        return false;
    }
    for (const char c : name.substr(TemporaryPrefix.size(), TemporaryDigits)) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    return true;
}

int replaceFileRefusal(const std::string& path)
{
    const std::optional<Destination> destination = destinationOf(path);
    return destination ? refusalOf(*destination) : errno;
}

bool replaceFile(const std::string& path, const std::function<std::string()>& compose)
{
    const std::optional<Destination> destination = destinationOf(path);
    if (!destination) {
        return false;
    }
    if (const int refusal = refusalOf(*destination); refusal != 0) {
        errno = refusal;
        return false;
    }
    return destination->inPlace() ? writeInPlace(*destination, compose)
                                  : replaceAt(*destination, compose);
}

} // namespace trellion::platform
