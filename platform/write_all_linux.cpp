/*
 * Writes a whole buffer to a descriptor or socket through one shared loop, putAll, to which each
 * public function hands its own system call.
 */
#include "platform/write_all.h"

#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

namespace trellion::platform {
namespace {

// Hands the bytes to `put` until all are taken; put answers like write(2).
template <typename Put> bool putAll(std::string_view bytes, Put put)
{
    while (!bytes.empty()) {
        const ssize_t taken = put(bytes);
        if (taken < 0) {
            // A signal came before any byte was taken, so the same bytes are offered again.
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        // After a short write only the rest remains: 10 bytes with 4 taken leave 6 for the next
        // call.
        bytes.remove_prefix(static_cast<std::size_t>(taken));
    }
    return true;
}

} // namespace

bool writeAll(int fd, std::string_view bytes)
{
    return putAll(bytes,
                  [fd](std::string_view rest) { return ::write(fd, rest.data(), rest.size()); });
}

bool sendAll(int socket, std::string_view bytes)
{
    return putAll(bytes, [socket](std::string_view rest) {
        return ::send(socket, rest.data(), rest.size(), MSG_NOSIGNAL);
    });
}

} // namespace trellion::platform
