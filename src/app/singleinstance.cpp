/*
 * Makes the first process own the bus name and makes later ones hand activation over to it. claim
 * tries to own the name without queueing or replacement; on success the object exported at
 * objectPath serves Activate, which emits activationRequested. On failure it withdraws its object
 * and calls Activate on the owner, blocking up to handOverTimeoutMs. The destructor gives the
 * object and the name back only when this process owned them.
 */
#include "singleinstance.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcSingleInstance, "tavlen.app.instance")

namespace
{
// Bound on the blocking Activate call that a later start makes to the owner.
constexpr int handOverTimeoutMs = 5000;
}

SingleInstance::SingleInstance(QDBusConnection bus, QString serviceName, QObject *parent)
    : QObject(parent), m_bus(std::move(bus)), m_serviceName(std::move(serviceName))
{ }

SingleInstance::~SingleInstance()
{
    if (m_registered && m_bus.isConnected()) {
        m_bus.unregisterObject(objectPath);
        m_bus.unregisterService(m_serviceName);
    }
}

SingleInstance::Claim SingleInstance::claim()
{
    QDBusConnection &bus = m_bus;
    if (!bus.isConnected() || !bus.interface()) {
        qCWarning(lcSingleInstance) << "no session bus; a second start cannot be detected";
        return Claim::noBus;
    }
    // The object goes up before the name, so a caller that sees the name finds the object.
    if (!bus.registerObject(objectPath, this, QDBusConnection::ExportScriptableSlots)) {
        // Only logged: the name is still claimed, so a later start is still refused, but its
        // Activate call fails and it gets unreachable.
        qCWarning(lcSingleInstance) << "could not offer the activation object:" << bus.lastError().message();
    }
    const auto reply = bus.interface()->registerService(
        m_serviceName, QDBusConnectionInterface::DontQueueService, QDBusConnectionInterface::DontAllowReplacement);
    if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered) {
        m_registered = true;
        return Claim::primary;
    }
    // The name belongs to another process, so this object must not stay exported.
    bus.unregisterObject(objectPath);

    const QDBusMessage call = QDBusMessage::createMethodCall(m_serviceName, objectPath, interfaceName, u"Activate"_qs);
    const QDBusMessage answer = bus.call(call, QDBus::Block, handOverTimeoutMs);
    // A timed-out call also arrives as an error message and so counts as unreachable.
    if (answer.type() == QDBusMessage::ErrorMessage) {
        qCWarning(lcSingleInstance) << "Tavlen is already running but did not answer:" << answer.errorMessage();
        return Claim::unreachable;
    }
    return Claim::handedOver;
}

void SingleInstance::Activate()
{
    Q_EMIT activationRequested();
}
