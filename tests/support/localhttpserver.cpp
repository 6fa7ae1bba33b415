/*
 * Implements the test HTTP server. onNewConnection feeds each socket's data into a per-socket
 * buffer. processBuffer parses complete requests from that buffer, records them under m_lock and
 * emits requestReceived. respond then takes a queued reply for the path, or asks the handler, and
 * writes it at once, late, partly or never. The anonymous helpers read kernel socket state through
 * /proc/self/fd and ioctl, so a cut reply can time the close against what a client in this process
 * has read. Only the recorded request list is guarded by the mutex.
 */
#include "localhttpserver.h"

#include <QDeadlineTimer>
#include <QMutexLocker>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <arpa/inet.h>
#include <dirent.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

namespace
{
quint16 portOf(const sockaddr_in &address)
{
    return ntohs(address.sin_port);
}

// The client's end of a connection when the client runs in this process: the descriptor
// whose local port is the server end's peer port and whose peer is the server end. -1 otherwise.
int clientEndInThisProcess(const QTcpSocket *serverEnd)
{
    // Scans this process's open descriptors through Linux /proc; returns -1 when that directory
    // cannot be opened.
    DIR *fds = ::opendir("/proc/self/fd");
    if (!fds) {
        return -1;
    }
    int found = -1;
    while (const dirent *entry = ::readdir(fds)) {
        bool isNumber = false;
        const int fd = QByteArray(entry->d_name).toInt(&isNumber);
        // Skips "." and "..", which do not parse as numbers, and the descriptor of the directory
        // being scanned.
        if (!isNumber || fd == ::dirfd(fds)) {
            continue;
        }
        sockaddr_in local {};
        sockaddr_in peer {};
        socklen_t localSize = sizeof local;
        socklen_t peerSize = sizeof peer;
        // Matches the mirror image over IPv4: a server end with local port 8080 and peer port
        // 51000 matches the descriptor bound to 51000 whose peer is port 8080.
        if (::getsockname(fd, reinterpret_cast<sockaddr *>(&local), &localSize) == 0 && local.sin_family == AF_INET
            && portOf(local) == serverEnd->peerPort()
            && ::getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &peerSize) == 0 && peer.sin_family == AF_INET
            && portOf(peer) == serverEnd->localPort()) {
            found = fd;
            break;
        }
    }
    ::closedir(fds);
    return found;
}

// Everything written has reached the client (acknowledged by its kernel) and, when the client
// is in this process, the client has read it out of its socket.
bool readByClient(QTcpSocket *serverEnd)
{
    // A socket no longer connected has nothing left to deliver, so it counts as read.
    if (serverEnd->state() != QAbstractSocket::ConnectedState) {
        return true;
    }
    int unacknowledged = 0;
    // Checks Qt's own write buffer first, then SIOCOUTQ for bytes the kernel has sent but the peer
    // has not acknowledged; a failing ioctl counts as not read.
    if (serverEnd->bytesToWrite() > 0 || ::ioctl(int(serverEnd->socketDescriptor()), SIOCOUTQ, &unacknowledged) != 0
        || unacknowledged > 0) {
        return false;
    }
    const int client = clientEndInThisProcess(serverEnd);
    int unread = 0;
    // With no client in this process, only delivery is checked. Here a failing FIONREAD counts as
    // read, unlike SIOCOUTQ above.
    return client < 0 || ::ioctl(client, FIONREAD, &unread) != 0 || unread == 0;
}
}

LocalHttpServer::LocalHttpServer(QObject *parent) : QObject(parent)
{
    // The default for every path without a queued reply until setHandler replaces it: 404 with an
    // empty JSON object.
    m_handler = [](const Request &) {
        return Reply { 404, "{}" };
    };
    connect(&m_server, &QTcpServer::newConnection, this, &LocalHttpServer::onNewConnection);
}

LocalHttpServer::~LocalHttpServer()
{
    // Open sockets are children of m_server and die after m_buffers; their disconnected
    // handler must not touch the buffers then (a browser keeps its connection open).
    for (QTcpSocket *socket : m_server.findChildren<QTcpSocket *>()) {
        // Cuts every connection from the socket to this server, so the socket lambdas never run
        // against the destroyed m_buffers.
        socket->disconnect(this);
    }
}

bool LocalHttpServer::listen()
{
    // Port 0 lets the kernel pick a free port; port() and url() report it only after this
    // succeeded.
    return m_server.listen(QHostAddress::LocalHost, 0);
}

quint16 LocalHttpServer::port() const
{
    return m_server.serverPort();
}

QUrl LocalHttpServer::url(const QString &path) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(path));
}

void LocalHttpServer::setHandler(Handler handler)
{
    m_handler = std::move(handler);
}

void LocalHttpServer::enqueue(const QByteArray &path, const Reply &reply)
{
    // Keyed on the path without its query, as respond looks it up; each queued reply is served
    // once, in order.
    m_queued[path].append(reply);
}

QList<LocalHttpServer::Request> LocalHttpServer::requests() const
{
    QMutexLocker lock(&m_lock);
    return m_requests;
}

QList<LocalHttpServer::Request> LocalHttpServer::requests(const QByteArray &pathPrefix) const
{
    QList<Request> matching;
    for (const auto &request : requests()) {
        if (request.path.startsWith(pathPrefix)) {
            matching.append(request);
        }
    }
    return matching;
}

void LocalHttpServer::clearRequests()
{
    QMutexLocker lock(&m_lock);
    m_requests.clear();
}

void LocalHttpServer::onNewConnection()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
            // Data may arrive split, or with several requests at once, so it accumulates per
            // socket.
            m_buffers[socket] += socket->readAll();
            processBuffer(socket);
        });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            // deleteLater rather than delete, because the socket is still emitting this signal.
            m_buffers.remove(socket);
            socket->deleteLater();
        });
    }
}

void LocalHttpServer::processBuffer(QTcpSocket *socket)
{
    QByteArray &buffer = m_buffers[socket];
    for (;;) {
        // Loops so that every pipelined request in the buffer is answered. It returns while the
        // header or the body is incomplete and keeps those bytes for the next read.
        const auto headerEnd = buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0) {
            return;
        }
        const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
        Request request;
        // "GET /a?x=1 HTTP/1.1" gives method GET and path /a?x=1; a malformed line yields empty
        // fields rather than an error.
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        request.method = requestLine.value(0);
        request.path = requestLine.value(1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const auto colon = lines[i].indexOf(':');
            if (colon > 0) {
                request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
            }
        }
        // A missing or non-numeric Content-Length means no body.
        const qsizetype length = request.headers.value("content-length", "0").toLongLong();
        // A header ending at offset 100 with length 20 needs 124 bytes: 100 of header, 4 for the
        // blank line and 20 of body.
        if (buffer.size() < headerEnd + 4 + length) {
            return;
        }
        request.body = buffer.mid(headerEnd + 4, length);
        buffer.remove(0, headerEnd + 4 + length);
        {
            QMutexLocker lock(&m_lock);
            // Recorded before answering, so a client that has its reply already finds the request
            // in requests().
            m_requests.append(request);
        }
        Q_EMIT requestReceived(request);
        respond(socket, request);
    }
}

void LocalHttpServer::respond(QTcpSocket *socket, const Request &request)
{
    Reply reply;
    // Strips the query, so "/a?x=1" looks up "/a".
    const QByteArray pathOnly
        = request.path.left(request.path.indexOf('?') < 0 ? request.path.size() : request.path.indexOf('?'));
    if (auto it = m_queued.find(pathOnly); it != m_queued.end() && !it->isEmpty()) {
        reply = it->takeFirst();
    } else {
        reply = m_handler(request);
    }
    // A hanging request is still recorded, but nothing is written; the socket stays open until the
    // client closes it.
    if (reply.hang) {
        return;
    }
    QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + " Status\r\n";
    head += "Content-Type: " + reply.contentType + "\r\n";
    head += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    for (const auto &[name, value] : reply.headers) {
        head += name + ": " + value + "\r\n";
    }
    head += "\r\n";
    // send may run later, after a delay or a poll, so it holds the socket through a QPointer that
    // becomes null once the socket is deleted on disconnect.
    QPointer<QTcpSocket> guard(socket);
    auto send = [guard, head, reply] {
        if (!guard) {
            return;
        }
        if (reply.truncate || reply.stallBody || reply.resetMidBody) {
            // The head announces the full Content-Length, but only half the body follows: a
            // 10-byte body sends 5.
            const QByteArray half = head + reply.body.left(reply.body.size() / 2);
            if (reply.cut == Reply::Cut::withTheHalf) {
                // A low-water mark one byte above the half keeps the half alone from waking the
                // client; the cut wakes it, and it reads the half and meets the end in one go.
                if (const int client = clientEndInThisProcess(guard.data()); client >= 0) {
                    const int lowWater = int(half.size()) + 1;
                    ::setsockopt(client, SOL_SOCKET, SO_RCVLOWAT, &lowWater, sizeof lowWater);
                }
            }
            guard->write(half);
            guard->flush();
            if (reply.stallBody) {
                return;
            }
            // truncate alone ends in an orderly disconnect.
            const bool reset = reply.resetMidBody;
            auto cut = [guard, reset] {
                if (!guard) {
                    return;
                }
                if (reset) {
                    // Linger 0 makes the close a reset, not an orderly end.
                    const linger resetOnClose { 1, 0 };
                    ::setsockopt(
                        int(guard->socketDescriptor()), SOL_SOCKET, SO_LINGER, &resetOnClose, sizeof resetOnClose);
                    guard->abort();
                } else {
                    guard->disconnectFromHost();
                }
            };
            // atOnce and withTheHalf cut right after the flush.
            if (reply.cut != Reply::Cut::onceRead) {
                cut();
                return;
            }
            // Polled: nothing signals a read by the peer. A client that never reads is cut after 10 s.
            auto *poll = new QTimer(guard.data());
            // The poll is parented to the socket, so it dies with it. The deadline starts when the
            // lambda is built, just before start().
            poll->setInterval(1);
            QObject::connect(
                poll, &QTimer::timeout, guard.data(), [guard, poll, cut, deadline = QDeadlineTimer(10000)] {
                    if (readByClient(guard.data()) || deadline.hasExpired()) {
                        poll->stop();
                        poll->deleteLater();
                        cut();
                    }
                });
            poll->start();
            return;
        }
        // A normal reply goes out as one write of head and whole body, and the connection stays
        // open for further requests.
        guard->write(head + reply.body);
    };
    if (reply.delayMs > 0) {
        // The timer is tied to the server, so a delayed answer is dropped if the server goes
        // first; the QPointer covers a socket that closed in the meantime.
        QTimer::singleShot(reply.delayMs, this, send);
    } else {
        send();
    }
}
