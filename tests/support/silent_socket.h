#pragma once

// A Unix socket where a PostgreSQL server's would be (folder/.s.PGSQL.PORT) that takes
// connections and never answers them: a server that hangs, or a network that drops its packets.
#include <QByteArray>
#include <QString>
#include <cstdio>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace trellion::testing {

class SilentSocket final
{
public:
    explicit SilentSocket(const QString& folder, int port = 5432)
        : m_path((folder + QStringLiteral("/.s.PGSQL.%1").arg(port)).toLocal8Bit())
    {
        m_socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", m_path.constData());
        m_listening =
            ::bind(m_socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
            ::listen(m_socket, 8) == 0;
    }
    ~SilentSocket()
    {
        ::close(m_socket);
        ::unlink(m_path.constData());
    }
    SilentSocket(const SilentSocket&) = delete;
    SilentSocket& operator=(const SilentSocket&) = delete;

    bool listening() const { return m_listening; }

private:
    QByteArray m_path;
    int m_socket = -1;
    bool m_listening = false;
};

} // namespace trellion::testing
