#include "localhttpserver.h"

#include <QMutexLocker>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <sys/socket.h>

LocalHttpServer::LocalHttpServer(QObject *parent) : QObject(parent)
{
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
        socket->disconnect(this);
    }
}

bool LocalHttpServer::listen()
{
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
            m_buffers[socket] += socket->readAll();
            processBuffer(socket);
        });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_buffers.remove(socket);
            socket->deleteLater();
        });
    }
}

void LocalHttpServer::processBuffer(QTcpSocket *socket)
{
    QByteArray &buffer = m_buffers[socket];
    for (;;) {
        const auto headerEnd = buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0) {
            return;
        }
        const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
        Request request;
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        request.method = requestLine.value(0);
        request.path = requestLine.value(1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const auto colon = lines[i].indexOf(':');
            if (colon > 0) {
                request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
            }
        }
        const qsizetype length = request.headers.value("content-length", "0").toLongLong();
        if (buffer.size() < headerEnd + 4 + length) {
            return;
        }
        request.body = buffer.mid(headerEnd + 4, length);
        buffer.remove(0, headerEnd + 4 + length);
        {
            QMutexLocker lock(&m_lock);
            m_requests.append(request);
        }
        Q_EMIT requestReceived(request);
        respond(socket, request);
    }
}

void LocalHttpServer::respond(QTcpSocket *socket, const Request &request)
{
    Reply reply;
    const QByteArray pathOnly
        = request.path.left(request.path.indexOf('?') < 0 ? request.path.size() : request.path.indexOf('?'));
    if (auto it = m_queued.find(pathOnly); it != m_queued.end() && !it->isEmpty()) {
        reply = it->takeFirst();
    } else {
        reply = m_handler(request);
    }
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
    QPointer<QTcpSocket> guard(socket);
    auto send = [guard, head, reply] {
        if (!guard) {
            return;
        }
        if (reply.truncate || reply.stallBody || reply.resetMidBody) {
            guard->write(head + reply.body.left(reply.body.size() / 2));
            guard->flush();
            if (reply.truncate) {
                guard->disconnectFromHost();
            } else if (reply.resetMidBody) {
                // Once the half has arrived; linger 0 makes the close a reset, not an orderly end.
                QTimer::singleShot(100, guard.data(), [guard] {
                    const linger resetOnClose { 1, 0 };
                    ::setsockopt(
                        int(guard->socketDescriptor()), SOL_SOCKET, SO_LINGER, &resetOnClose, sizeof resetOnClose);
                    guard->abort();
                });
            }
            return;
        }
        guard->write(head + reply.body);
    };
    if (reply.delayMs > 0) {
        QTimer::singleShot(reply.delayMs, this, send);
    } else {
        send();
    }
}
