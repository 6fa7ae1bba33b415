#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QTcpServer>
#include <QUrl>
#include <functional>

// A real HTTP/1.1 server on 127.0.0.1 for tests: records every request and answers
// each from a handler. Runs on the thread that created it (the test's event loop).
class LocalHttpServer : public QObject
{
    Q_OBJECT
public:
    struct Request {
        QByteArray method;
        QByteArray path; // with the query
        QHash<QByteArray, QByteArray> headers; // names lower-cased
        QByteArray body;
    };

    struct Reply {
        int status = 200;
        QByteArray body;
        QByteArray contentType = "application/json";
        QList<std::pair<QByteArray, QByteArray>> headers;
        int delayMs = 0; // answer late (time-out tests)
        bool hang = false; // never answer
        bool truncate = false; // announce the full length, send half, close (interrupted download)
        bool stallBody = false; // announce the full length, send half, then send nothing more
        bool resetMidBody = false; // announce the full length, send half, reset the connection
        // When truncate and resetMidBody cut the connection after the half.
        enum class Cut {
            atOnce, // straight after it: whether the client reads the half first is up to its scheduler
            onceRead, // once the client has read the half from its socket
            withTheHalf, // the client finds the half and the cut together, as on a busy machine
        };
        // onceRead and withTheHalf need the client in this process (the tests' own clients are);
        // with another client they cut once the half has reached it, and at once.
        Cut cut = Cut::atOnce;
    };

    using Handler = std::function<Reply(const Request &)>;

    explicit LocalHttpServer(QObject *parent = nullptr);
    ~LocalHttpServer() override;

    bool listen();
    QUrl url(const QString &path = {}) const;
    quint16 port() const;

    void setHandler(Handler handler);
    // Replies served in turn for one path before the handler is asked.
    void enqueue(const QByteArray &path, const Reply &reply);

    QList<Request> requests() const;
    QList<Request> requests(const QByteArray &pathPrefix) const;
    void clearRequests();

Q_SIGNALS:
    void requestReceived(const LocalHttpServer::Request &request);

private:
    void onNewConnection();
    void processBuffer(QTcpSocket *socket);
    void respond(QTcpSocket *socket, const Request &request);

    QTcpServer m_server;
    Handler m_handler;
    QHash<QByteArray, QList<Reply>> m_queued;
    mutable QMutex m_lock;
    QList<Request> m_requests;
    QHash<QTcpSocket *, QByteArray> m_buffers;
};
