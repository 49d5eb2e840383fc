#include "arp/helper/program/arp_helper_slots.h"

#include <cstddef>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>

namespace trellion::arp {
namespace {

// Binds the abstract name; an invalid descriptor when another process holds it.
FileDescriptor holdName(const std::string& name)
{
    FileDescriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    if (!socket.valid() || name.size() + 1 > sizeof address.sun_path) {
        return FileDescriptor();
    }
    address.sun_family = AF_UNIX;
    address.sun_path[0] = '\0'; // abstract: no file, gone with the socket
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    if (::bind(socket.get(), reinterpret_cast<const sockaddr*>(&address), length) != 0) {
        return FileDescriptor();
    }
    return socket;
}

// The first free name of the kind, held; invalid when all count of them are taken.
FileDescriptor firstFree(const std::string& kind, int count)
{
    for (int slot = 0; slot < count; ++slot) {
        FileDescriptor held = holdName(kind + "." + std::to_string(slot));
        if (held.valid()) {
            return held;
        }
    }
    return FileDescriptor();
}

} // namespace

std::optional<HelperSlots> HelperSlots::take(uid_t user, const std::string& prefix,
                                             HelperSlotLimits limits)
{
    std::vector<FileDescriptor> names;
    names.push_back(firstFree(prefix + ".user." + std::to_string(user), limits.perUser));
    if (!names.back().valid()) {
        return std::nullopt;
    }
    names.push_back(firstFree(prefix + ".machine", limits.perMachine));
    if (!names.back().valid()) {
        return std::nullopt;
    }
    return HelperSlots(std::move(names));
}

} // namespace trellion::arp
