#pragma once

#include <memory>
#include <netlink/cache.h>
#include <netlink/msg.h>
#include <netlink/netlink.h>
#include <netlink/object.h>

// Owning handles for libnl objects used by the platform layer.
namespace trellion::arp::netlink {

struct SocketDeleter
{
    void operator()(nl_sock* socket) const { nl_socket_free(socket); }
};
struct MessageDeleter
{
    void operator()(nl_msg* message) const { nlmsg_free(message); }
};
struct ObjectDeleter
{
    void operator()(void* object) const { nl_object_put(static_cast<nl_object*>(object)); }
};
struct CacheDeleter
{
    void operator()(nl_cache* cache) const { nl_cache_free(cache); }
};

using SocketPtr = std::unique_ptr<nl_sock, SocketDeleter>;
using MessagePtr = std::unique_ptr<nl_msg, MessageDeleter>;
template <typename T> using ObjectPtr = std::unique_ptr<T, ObjectDeleter>;
using CachePtr = std::unique_ptr<nl_cache, CacheDeleter>;

// A connected NETLINK_ROUTE socket for request/answer use, or null.
inline SocketPtr connectRouteSocket()
{
    SocketPtr socket(nl_socket_alloc());
    if (!socket || nl_connect(socket.get(), NETLINK_ROUTE) < 0) {
        return nullptr;
    }
    // Answers are read once; a trailing acknowledgement would only be left unread.
    nl_socket_disable_auto_ack(socket.get());
    return socket;
}

} // namespace trellion::arp::netlink
