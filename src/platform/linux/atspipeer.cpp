// AtspiConnection's short ways to an application: the connection it offers of its own, and
// calls sent together.
#include "atspiconnection.h"

#include <QDBusError>
#include <QDBusPendingCall>
#include <QDBusPendingReply>
#include <QHash>
#include <QLoggingCategory>
#include <QMutex>
#include <QSet>

namespace
{
Q_LOGGING_CATEGORY(lcAtspiPeer, "tavlen.platform.atspi")

// What an application offered: its address asked (the answer pending), its connection, or
// nothing (the connection stays unset: none offered, or one that left a call unanswered).
struct Peer {
    std::optional<QDBusPendingCall> asked;
    std::optional<QDBusConnection> connection;
    std::shared_ptr<std::atomic<bool>> unanswered = std::make_shared<std::atomic<bool>>(false);
    int generation = 0; // of the bus it was asked on
};

// By the bus connection's name (a new one after the bus came back, when unique names start
// over) and the application's bus name.
struct Peers {
    QMutex mutex;
    QHash<QString, Peer> known;
    int made = 0;
    std::function<QString(const QString &)> addressForTests;
};

Peers &peers()
{
    static Peers shared;
    return shared;
}

QString keyOf(const QString &bus, const QString &service)
{
    return bus + QLatin1Char('\n') + service;
}

// Under the mutex; the entry after it.
QHash<QString, Peer>::iterator forget(Peers &shared, QHash<QString, Peer>::iterator entry)
{
    if (entry->connection) {
        QDBusConnection::disconnectFromPeer(entry->connection->name());
    }
    return shared.known.erase(entry);
}
}

bool AtspiConnection::isConnected() const
{
    return m_bus.isConnected() && !(m_unanswered && *m_unanswered);
}

void AtspiConnection::noteReply(const QDBusMessage &reply) const
{
    // An application's own connection may accept and never answer (nobody serves the socket):
    // one time-out, and its calls go by the bus.
    if (m_unanswered && reply.type() == QDBusMessage::ErrorMessage
        && reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.NoReply")) {
        if (!m_unanswered->exchange(true)) {
            qCInfo(lcAtspiPeer) << "an application's own connection did not answer; using the bus";
        }
    }
}

std::optional<AtspiConnection> AtspiConnection::peerOf(const QString &service) const
{
    if (stopping() || service.isEmpty() || !m_bus.isConnected()) {
        return std::nullopt;
    }
    const QString key = keyOf(m_bus.name(), service);
    Peers &shared = peers();
    const QMutexLocker locker(&shared.mutex);
    const auto found = shared.known.find(key);
    if (found == shared.known.end()) {
        // A call that waited here would hold the request for a busy application's answer.
        const AtspiReference root = atspiApplicationRoot(service);
        const QDBusMessage ask = QDBusMessage::createMethodCall(root.service, root.path,
            QStringLiteral("org.a11y.atspi.Application"), QStringLiteral("GetApplicationBusAddress"));
        Peer asked;
        asked.asked = m_bus.asyncCall(ask, callTimeoutMs);
        asked.generation = m_generation;
        shared.known.insert(key, asked);
        return std::nullopt;
    }
    Peer &peer = *found;
    if (peer.connection) {
        if (*peer.unanswered) {
            // Never again for this program: the entry stays, so it is not asked anew.
            QDBusConnection::disconnectFromPeer(peer.connection->name());
            peer.connection.reset();
            return std::nullopt;
        }
        if (peer.connection->isConnected()) {
            return AtspiConnection(*peer.connection, m_generation, m_stopping, m_failure, peer.unanswered);
        }
        // Closed by the application: nothing more goes that way.
        forget(shared, found);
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
    QString address = reply.arguments().constFirst().toString();
    if (shared.addressForTests) {
        address = shared.addressForTests(address);
    }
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
    return AtspiConnection(connection, m_generation, m_stopping, m_failure, peer.unanswered);
}

void AtspiConnection::keepPeersOf(const QList<AtspiReference> &applications) const
{
    QSet<QString> onTheBus;
    for (const AtspiReference &application : applications) {
        onTheBus.insert(keyOf(m_bus.name(), application.service));
    }
    Peers &shared = peers();
    const QMutexLocker locker(&shared.mutex);
    for (auto entry = shared.known.begin(); entry != shared.known.end();) {
        const bool closed = entry->connection && !entry->connection->isConnected();
        // An older bus's entries went with it; a newer bus's are not this one's to judge.
        const bool gone = entry->generation < m_generation
            || (entry->generation == m_generation && !onTheBus.contains(entry.key()));
        if (gone || closed) {
            entry = forget(shared, entry);
        } else {
            ++entry;
        }
    }
}

int AtspiConnection::peerEntryCount()
{
    Peers &shared = peers();
    const QMutexLocker locker(&shared.mutex);
    return int(shared.known.size());
}

void AtspiConnection::setPeerAddressForTests(std::function<QString(const QString &offered)> address)
{
    Peers &shared = peers();
    const QMutexLocker locker(&shared.mutex);
    shared.addressForTests = std::move(address);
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
        noteReply(reply);
        if (reply.type() == QDBusMessage::ReplyMessage) {
            replies[i] = reply;
        }
    }
    return replies;
}
