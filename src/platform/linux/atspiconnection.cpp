/*
 * Connects to the AT-SPI accessibility bus and wraps blocking D-Bus calls to accessible objects.
 * open() keeps one connection for the whole process in a mutex-guarded static. When that
 * connection is gone, open() makes a new one under a freshly numbered name and bumps the
 * generation. Every AtspiConnection carries that connection, its generation, a shared stop flag
 * and an optional failure hook. call() checks these before sending, waits up to callTimeoutMs and
 * turns any non-reply into none; the higher reads are thin wrappers that decode the first reply
 * argument.
 */
#include "atspiconnection.h"

#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QLoggingCategory>
#include <QMutex>
#include <atspi/atspi-constants.h>
#include <mutex>

namespace
{
// Internal linkage: other areas define categories of the same layer in their own files.
Q_LOGGING_CATEGORY(lcAtspiBus, "tavlen.platform.atspi")

// Finding the bus and connecting to it talk to the session's bus launcher, not to an application.
constexpr int busLookupTimeoutMs = 1000;

const QString accessibleInterface = QStringLiteral("org.a11y.atspi.Accessible");
const QString collectionInterface = QStringLiteral("org.a11y.atspi.Collection");
const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
const QString registryService = QStringLiteral("org.a11y.atspi.Registry");

// Collection.GetMatches's rule, (aiia{ss}iaiiasib): the states every match has; no attribute,
// role or interface condition.
struct FocusedRule {
    // The states every match must have, split into two 32-bit words, low word first, when sent.
    quint64 states = 0;
};

QDBusArgument &operator<<(QDBusArgument &argument, const FocusedRule &rule)
{
    argument.beginStructure();
    // The state words use the low-first layout of the state sets GetState returns.
    argument << QList<int> { int(rule.states & 0xffffffffU), int(rule.states >> 32) };
    argument << int(ATSPI_Collection_MATCH_ALL);
    argument.beginMap(QMetaType::fromType<QString>(), QMetaType::fromType<QString>());
    argument.endMap();
    argument << int(ATSPI_Collection_MATCH_ALL);
    argument << QList<int> { 0, 0, 0, 0 }; // the role bits: none asked for
    argument << int(ATSPI_Collection_MATCH_ALL);
    argument << QStringList();
    argument << int(ATSPI_Collection_MATCH_ALL);
    argument << false; // not inverted
    argument.endStructure();
    return argument;
}

// qDBusRegisterMetaType needs both streaming operators, so this one exists but reads nothing.
const QDBusArgument &operator>>(const QDBusArgument &argument, FocusedRule &)
{
    return argument; // only ever sent
}
}

// Needed for QVariant::fromValue(rule) and for registering the type; the macro must sit outside
// the anonymous namespace.
Q_DECLARE_METATYPE(FocusedRule)

namespace
{
// The one connection of the process, replaced when it went away (a bus that comes back).
struct SharedBus {
    // Guards bus and generation. open() holds it for the whole lookup and connect.
    QMutex mutex;
    std::optional<QDBusConnection> bus;
    // Counts the connections made; 0 before the first.
    int generation = 0;
};

SharedBus &sharedBus()
{
    // A function-local static, built once, safely, on its first use from any thread.
    static SharedBus shared;
    return shared;
}

QString busAddress()
{
    // The environment variable wins, and no lookup is sent.
    const QString fromEnvironment = qEnvironmentVariable("AT_SPI_BUS_ADDRESS");
    if (!fromEnvironment.isEmpty()) {
        return fromEnvironment;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
        QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress"));
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, busLookupTimeoutMs);
    // An error or empty reply gives an empty address, which open() reports as no bus.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        return {};
    }
    return reply.arguments().constFirst().toString();
}
}

AtspiConnection::AtspiConnection(QDBusConnection bus, int generation, std::shared_ptr<const std::atomic<bool>> stopping,
    std::shared_ptr<const CallFailure> failure, std::shared_ptr<std::atomic<bool>> unanswered)
    : m_bus(std::move(bus))
    , m_generation(generation)
    , m_stopping(std::move(stopping))
    , m_failure(std::move(failure))
    , m_unanswered(std::move(unanswered))
{ }

std::optional<AtspiConnection> AtspiConnection::open(
    std::shared_ptr<const std::atomic<bool>> stopping, std::shared_ptr<const CallFailure> failure)
{
    // Registered once per process, before any GetMatches sends a rule.
    static std::once_flag registered;
    std::call_once(registered, [] {
        qDBusRegisterMetaType<FocusedRule>();
    });
    SharedBus &shared = sharedBus();
    // Concurrent opens wait here rather than making two connections; they may wait up to the
    // lookup time-out.
    const QMutexLocker locker(&shared.mutex);
    if (shared.bus && shared.bus->isConnected()) {
        return AtspiConnection(*shared.bus, shared.generation, std::move(stopping), std::move(failure));
    }
    if (shared.bus) {
        // The bus went away (its launcher ended or restarted): a new one may live at another address.
        qCInfo(lcAtspiBus) << "the accessibility bus connection was lost; connecting again";
        // Releases the named connection so the old bus is no longer held.
        QDBusConnection::disconnectFromBus(shared.bus->name());
        shared.bus.reset();
    }
    const QString address = busAddress();
    if (address.isEmpty()) {
        qCWarning(lcAtspiBus) << "no accessibility bus: no focused element can be read";
        return std::nullopt;
    }
    // The count goes up on every attempt, even a failed one: the first open makes "tavlen-atspi-1"
    // with generation 1, and a reconnection makes "tavlen-atspi-2".
    const QString name = QStringLiteral("tavlen-atspi-%1").arg(++shared.generation);
    QDBusConnection bus = QDBusConnection::connectToBus(address, name);
    if (!bus.isConnected()) {
        qCWarning(lcAtspiBus) << "the accessibility bus does not answer: no focused element can be read";
        // A failed connection stays registered under its name until it is disconnected. shared.bus
        // stays empty, so the next open tries again.
        QDBusConnection::disconnectFromBus(name);
        return std::nullopt;
    }
    shared.bus = bus;
    return AtspiConnection(bus, shared.generation, std::move(stopping), std::move(failure));
}

bool AtspiConnection::stopping() const
{
    // Without a flag, the connection never counts as stopping.
    return m_stopping && *m_stopping;
}

bool AtspiConnection::failsForTests(
    const AtspiReference &object, const QString &interface, const QString &method, const QVariantList &arguments) const
{
    // An empty hook, or an empty function inside it, fails nothing.
    return m_failure && *m_failure && (*m_failure)(object, interface, method, arguments);
}

std::optional<QDBusMessage> AtspiConnection::call(
    const AtspiReference &object, const QString &interface, const QString &method, const QVariantList &arguments) const
{
    // A reference with an empty service or path gets none without a call being sent.
    if (stopping() || object.service.isEmpty() || object.path.isEmpty()) {
        return std::nullopt;
    }
    if (failsForTests(object, interface, method, arguments)) {
        return std::nullopt;
    }
    QDBusMessage message = QDBusMessage::createMethodCall(object.service, object.path, interface, method);
    message.setArguments(arguments);
    QDBusMessage reply = m_bus.call(message, QDBus::Block, callTimeoutMs);
    // Called before the type check, so error and time-out replies are seen too.
    noteReply(reply);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        return std::nullopt;
    }
    return reply;
}

std::optional<QVariant> AtspiConnection::property(
    const AtspiReference &object, const QString &interface, const QString &name) const
{
    const auto reply = call(object, propertiesInterface, QStringLiteral("Get"), { interface, name });
    if (!reply || reply->arguments().isEmpty()) {
        return std::nullopt;
    }
    // Get returns the value wrapped in a QDBusVariant, which is unwrapped here.
    return reply->arguments().constFirst().value<QDBusVariant>().variant();
}

QList<AtspiReference> AtspiConnection::referencesFrom(const QVariant &argument)
{
    QList<AtspiReference> references;
    // An argument that is not a D-Bus argument reads as no references.
    if (!argument.canConvert<QDBusArgument>()) {
        return references;
    }
    const QDBusArgument reader = argument.value<QDBusArgument>();
    const auto readOne = [&reader, &references] {
        AtspiReference reference;
        QDBusObjectPath path;
        reader.beginStructure();
        reader >> reference.service >> path;
        reader.endStructure();
        reference.path = path.path();
        references.append(reference);
    };
    // A lone (so) structure gives one reference; otherwise it is read as an array.
    if (reader.currentType() == QDBusArgument::StructureType) {
        readOne();
        return references;
    }
    reader.beginArray();
    while (!reader.atEnd()) {
        readOne();
    }
    reader.endArray();
    return references;
}

std::optional<QList<AtspiReference>> AtspiConnection::applications() const
{
    // The applications are the children of the registry's root object.
    return children(atspiApplicationRoot(registryService));
}

std::optional<qint64> AtspiConnection::processIdOf(const QString &service) const
{
    // The process id comes from the bus daemon of this accessibility bus, not from the
    // application.
    const AtspiReference daemon { QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus") };
    const auto reply = call(
        daemon, QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetConnectionUnixProcessID"), { service });
    if (!reply || reply->arguments().isEmpty()) {
        return std::nullopt;
    }
    return qint64(reply->arguments().constFirst().toUInt());
}

std::optional<QList<AtspiReference>> AtspiConnection::children(const AtspiReference &object) const
{
    const auto reply = call(object, accessibleInterface, QStringLiteral("GetChildren"));
    if (!reply || reply->arguments().isEmpty()) {
        return std::nullopt;
    }
    return referencesFrom(reply->arguments().constFirst());
}

std::optional<quint64> AtspiConnection::states(const AtspiReference &object) const
{
    const auto reply = call(object, accessibleInterface, QStringLiteral("GetState"));
    if (!reply || reply->arguments().isEmpty()) {
        return std::nullopt;
    }
    const auto words = qdbus_cast<QList<uint>>(reply->arguments().constFirst());
    quint64 bits = 0;
    // Same low-word-first layout as the GetState decoding in the element: words past the second
    // are ignored.
    for (qsizetype i = 0; i < words.size() && i < 2; ++i) {
        bits |= quint64(words.at(i)) << (32 * i);
    }
    return bits;
}

std::optional<QStringList> AtspiConnection::interfaces(const AtspiReference &object) const
{
    const auto reply = call(object, accessibleInterface, QStringLiteral("GetInterfaces"));
    if (!reply || reply->arguments().isEmpty()) {
        return std::nullopt;
    }
    return qdbus_cast<QStringList>(reply->arguments().constFirst());
}

std::optional<AtspiReference> AtspiConnection::matchFocused(const AtspiReference &object) const
{
    const FocusedRule rule { quint64(1) << ATSPI_STATE_FOCUSED };
    // The count of 1 asks the application for one match at most.
    const auto reply = call(object, collectionInterface, QStringLiteral("GetMatches"),
        { QVariant::fromValue(rule), uint(ATSPI_Collection_SORT_ORDER_CANONICAL), 1, true });
    if (!reply || reply->arguments().isEmpty()) {
        return std::nullopt;
    }
    const QList<AtspiReference> matches = referencesFrom(reply->arguments().constFirst());
    // No match gives none, the same as an error.
    if (matches.isEmpty()) {
        return std::nullopt;
    }
    return matches.constFirst();
}
