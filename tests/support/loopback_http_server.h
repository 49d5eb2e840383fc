#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <memory>
#include <vector>

namespace trellion::testing {

// A web server on 127.0.0.1 that answers every request with the same scripted reply: pieces of
// raw bytes, each after its own pause, then the connection is closed or held open. It lives on
// the test's thread, so the test must process events (QTRY_..., QSignalSpy::wait) while a client
// on another thread talks to it. It stops with its owner.
class LoopbackHttpServer final
{
public:
    struct Piece
    {
        QByteArray bytes;
        int pauseMs = 0;
    };
    enum class Ending
    {
        Close,
        Hold, // until answerHeld() or the server's end
    };

    explicit LoopbackHttpServer(std::vector<Piece> pieces, Ending ending = Ending::Close)
        : m_pieces(std::move(pieces)), m_ending(ending)
    {
        m_server.listen(QHostAddress::LocalHost);
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] { accept(); });
    }
    ~LoopbackHttpServer()
    {
        for (QTcpSocket* socket : std::as_const(m_sockets)) {
            socket->disconnect();
            socket->abort();
        }
    }

    quint16 port() const { return m_server.serverPort(); }
    bool listening() const { return m_server.isListening(); }
    // The request heads received so far, up to and including the blank line.
    const QList<QByteArray>& requests() const { return m_requests; }
    int connections() const { return m_connections; }
    // Connections whose client went away while the server still held them open.
    int droppedByClient() const { return m_droppedByClient; }

    // Sends bytes on every held connection and closes it.
    void answerHeld(const QByteArray& bytes)
    {
        for (QTcpSocket* socket : std::as_const(m_held)) {
            socket->write(bytes);
            socket->flush();
            socket->disconnectFromHost();
        }
        m_held.clear();
    }

private:
    void accept()
    {
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            ++m_connections;
            m_sockets << socket;
            auto received = std::make_shared<QByteArray>();
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, received] {
                if (received->contains("\r\n\r\n")) {
                    socket->readAll();
                    return;
                }
                received->append(socket->readAll());
                const qsizetype end = received->indexOf("\r\n\r\n");
                if (end >= 0) {
                    m_requests << received->left(end + 4);
                    play(socket, 0);
                }
            });
            QObject::connect(socket, &QTcpSocket::disconnected, socket, [this, socket] {
                if (m_held.removeAll(socket) > 0) {
                    ++m_droppedByClient;
                }
            });
        }
    }

    void play(QTcpSocket* socket, std::size_t index)
    {
        if (index == m_pieces.size()) {
            if (m_ending == Ending::Close) {
                socket->disconnectFromHost();
            } else {
                m_held << socket;
            }
            return;
        }
        QTimer::singleShot(m_pieces[index].pauseMs, socket, [this, socket, index] {
            if (socket->state() != QAbstractSocket::ConnectedState) {
                return;
            }
            socket->write(m_pieces[index].bytes);
            socket->flush();
            play(socket, index + 1);
        });
    }

    QTcpServer m_server;
    std::vector<Piece> m_pieces;
    Ending m_ending;
    QList<QTcpSocket*> m_sockets;
    QList<QTcpSocket*> m_held;
    QList<QByteArray> m_requests;
    int m_connections = 0;
    int m_droppedByClient = 0;
};

// A whole reply with its length, for the common case.
inline QByteArray httpReply(const QByteArray& body, const QByteArray& status = "200 OK")
{
    return "HTTP/1.1 " + status +
           "\r\nContent-Type: text/xml\r\nContent-Length: " + QByteArray::number(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

} // namespace trellion::testing
