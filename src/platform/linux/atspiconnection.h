#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QList>
#include <QString>
#include <QVariant>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

// One accessible object on the accessibility bus: its application's bus name and its path.
struct AtspiReference {
    QString service;
    QString path;
    bool operator==(const AtspiReference &) const = default;
};

// One method call of a batch (AtspiConnection::callTogether).
struct AtspiCall {
    QString interface;
    QString method;
    QVariantList arguments;
};

// Our own client of the accessibility bus, made with QtDBus: no libatspi in this process, so
// no GLib source of it can ever be dispatched by the GUI thread. Calls block the calling thread
// (never the GUI thread) up to their time-out; QtDBus serves the connection on its own thread,
// so a hung application holds only the thread that asked it. Copies share the connection.
class AtspiConnection
{
public:
    // Every call waits on another application: a hung one must not hold a request for long.
    static constexpr int callTimeoutMs = 500;

    // Whether a call fails at once, as one that timed out does, without reaching the bus: lets a
    // test make one precise call of a real application fail.
    using CallFailure = std::function<bool(
        const AtspiReference &object, const QString &interface, const QString &method, const QVariantList &arguments)>;

    // The accessibility bus (AT_SPI_BUS_ADDRESS, else the address the session's accessibility bus
    // launcher gives), connected at the first use and again, at the address asked anew, once the
    // connection was lost (the bus restarted); none without a bus. Calls fail at once, without
    // reaching the bus, once `stopping` is set.
    static std::optional<AtspiConnection> open(
        std::shared_ptr<const std::atomic<bool>> stopping, std::shared_ptr<const CallFailure> failure = {});

    // Which connection of the process this is: each reconnection counts one up. A new bus hands out
    // the unique names of the old one again, so whatever was learned by bus name holds only for
    // the generation it was learned on.
    int generation() const
    {
        return m_generation;
    }

    // The reply to a method call; none on an error, a time-out or once stopping.
    std::optional<QDBusMessage> call(const AtspiReference &object, const QString &interface, const QString &method,
        const QVariantList &arguments = {}) const;
    std::optional<QVariant> property(const AtspiReference &object, const QString &interface, const QString &name) const;

    // The accessible applications on the desktop.
    std::optional<QList<AtspiReference>> applications() const;
    std::optional<qint64> processIdOf(const QString &service) const;
    std::optional<QList<AtspiReference>> children(const AtspiReference &object) const;
    // The AT-SPI state bits (bit n = state n).
    std::optional<quint64> states(const AtspiReference &object) const;
    std::optional<QStringList> interfaces(const AtspiReference &object) const;
    // The first element below `object` (itself included) in the FOCUSED state, through the
    // application's own search; none when it has no Collection interface or nothing matched.
    std::optional<AtspiReference> matchFocused(const AtspiReference &object) const;

    // Reads an a(so) or (so) argument.
    static QList<AtspiReference> referencesFrom(const QVariant &argument);

    // The application's own connection, as the accessibility library uses it: calls to it skip
    // the bus daemon. GTK 3 offers one (GetApplicationBusAddress), Qt and GTK 4 none. Asked
    // without waiting at the first use, so none until the application has answered; learned
    // once per application on this bus. Once a call over it went unanswered, none again for
    // that application: the bus serves it from then on.
    std::optional<AtspiConnection> peerOf(const QString &service) const;
    // Forgets the own connections of applications not among `applications` (they left the bus),
    // of older buses, and those that closed.
    void keepPeersOf(const QList<AtspiReference> &applications) const;
    // How many applications' own connections (asked, open or refused) are remembered.
    static int peerEntryCount();
    // Puts `address` in place of each own connection's address an application offers; for tests.
    static void setPeerAddressForTests(std::function<QString(const QString &offered)> address);
    // False once closed, or once a call over an application's own connection went unanswered.
    bool isConnected() const;
    // Calls to one object sent at once, answered in their order: one wait for all of them. Each
    // reply as call() gives it.
    QList<std::optional<QDBusMessage>> callTogether(const AtspiReference &object, const QList<AtspiCall> &calls) const;

private:
    AtspiConnection(QDBusConnection bus, int generation, std::shared_ptr<const std::atomic<bool>> stopping,
        std::shared_ptr<const CallFailure> failure, std::shared_ptr<std::atomic<bool>> unanswered = {});
    bool stopping() const;
    // Notes a call that went unanswered over an application's own connection.
    void noteReply(const QDBusMessage &reply) const;
    bool failsForTests(const AtspiReference &object, const QString &interface, const QString &method,
        const QVariantList &arguments) const;

    QDBusConnection m_bus;
    int m_generation;
    std::shared_ptr<const std::atomic<bool>> m_stopping;
    std::shared_ptr<const CallFailure> m_failure;
    // An application's own connection only: set at its first unanswered call.
    std::shared_ptr<std::atomic<bool>> m_unanswered;
};

// The application object of a bus name.
inline AtspiReference atspiApplicationRoot(const QString &service)
{
    return { service, QStringLiteral("/org/a11y/atspi/accessible/root") };
}
