/*
 * Probes for IPv4 datagram sockets by creating one, which is closed again before true is returned.
 */
#include "platform/socket_layer.h"

#include <sys/socket.h>
#include <unistd.h>

namespace trellion::platform {

bool canOpenDatagramSocket()
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    ::close(fd);
    return true;
}

} // namespace trellion::platform
