// AtspiConnection's short ways to an application: the connection it offers of its own, and
// calls sent together.
#include "atspiconnection.h"

#include <QDBusError>
#include <QDBusPendingCall>
#include <QDBusPendingReply>
#include <QHash>
#include <QLoggingCategory>
#include <QMutex>

namespace
{
Q_LOGGING_CATEGORY(lcAtspiPeer, "tavlen.platform.atspi")

// What an application offered: its address asked (the answer pending), its connection, or
// nothing (the connection stays unset).
struct Peer {
    std::optional<QDBusPendingCall> asked;
    std::optional<QDBusConnection> connection;
};

// By the bus connection's name (a new one after the bus came back, when unique names start
// over) and the application's bus name.
struct Peers {
    QMutex mutex;
    QHash<QString, Peer> known;
    int made = 0;
};

Peers &peers()
{
    static Peers shared;
    return shared;
}
}

bool AtspiConnection::isConnected() const
{
    return m_bus.isConnected();
}

std::optional<AtspiConnection> AtspiConnection::peerOf(const QString &service) const
{
    if (stopping() || service.isEmpty() || !m_bus.isConnected()) {
        return std::nullopt;
    }
    const QString key = m_bus.name() + QLatin1Char('\n') + service;
    Peers &shared = peers();
    const QMutexLocker locker(&shared.mutex);
    const auto found = shared.known.find(key);
    if (found == shared.known.end()) {
        // A call that waited here would hold the request for a busy application's answer.
        const AtspiReference root = atspiApplicationRoot(service);
        const QDBusMessage ask = QDBusMessage::createMethodCall(root.service, root.path,
            QStringLiteral("org.a11y.atspi.Application"), QStringLiteral("GetApplicationBusAddress"));
        shared.known.insert(key, Peer { m_bus.asyncCall(ask, callTimeoutMs), std::nullopt });
        return std::nullopt;
    }
    Peer &peer = *found;
    if (peer.connection) {
        if (peer.connection->isConnected()) {
            return AtspiConnection(*peer.connection, m_generation, m_stopping, m_failure);
        }
        // Closed by the application: nothing more goes that way.
        QDBusConnection::disconnectFromPeer(peer.connection->name());
        peer.connection.reset();
        return std::nullopt;
    }
    if (!peer.asked || !peer.asked->isFinished()) {
        return std::nullopt;
    }
    const QDBusMessage reply = peer.asked->reply();
    peer.asked.reset();
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        if (reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.NoReply")) {
            shared.known.erase(found); // busy then: asked again at the next use
        }
        return std::nullopt;
    }
    // Only a socket: the address comes from another program.
    const QString address = reply.arguments().constFirst().toString();
    if (!address.startsWith(QLatin1String("unix:"))) {
        return std::nullopt;
    }
    const QString name = QStringLiteral("tavlen-atspi-peer-%1").arg(++shared.made);
    QDBusConnection connection = QDBusConnection::connectToPeer(address, name);
    if (!connection.isConnected()) {
        qCDebug(lcAtspiPeer) << "an application's own connection did not connect; using the bus";
        QDBusConnection::disconnectFromPeer(name);
        return std::nullopt;
    }
    peer.connection = connection;
    return AtspiConnection(connection, m_generation, m_stopping, m_failure);
}

QList<std::optional<QDBusMessage>> AtspiConnection::callTogether(
    const AtspiReference &object, const QList<AtspiCall> &calls) const
{
    QList<std::optional<QDBusMessage>> replies(calls.size());
    if (stopping() || object.service.isEmpty() || object.path.isEmpty()) {
        return replies;
    }
    QList<QDBusPendingCall> pending;
    pending.reserve(calls.size());
    for (const AtspiCall &call : calls) {
        if (failsForTests(object, call.interface, call.method, call.arguments)) {
            pending.append(QDBusPendingCall::fromError(QDBusError(QDBusError::NoReply, QString())));
            continue;
        }
        QDBusMessage message = QDBusMessage::createMethodCall(object.service, object.path, call.interface, call.method);
        message.setArguments(call.arguments);
        pending.append(m_bus.asyncCall(message, callTimeoutMs));
    }
    for (qsizetype i = 0; i < pending.size(); ++i) {
        pending[i].waitForFinished();
        const QDBusMessage reply = pending.at(i).reply();
        if (reply.type() == QDBusMessage::ReplyMessage) {
            replies[i] = reply;
        }
    }
    return replies;
}
