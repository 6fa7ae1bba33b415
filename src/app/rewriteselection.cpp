/*
 * Sends the selection to the running instance as one blocking D-Bus EnhanceSelectedText call and
 * maps the outcome to an exit code: 2 when no instance owns the name, 0 on a reply, 1 on any other
 * error.
 */
#include "rewriteselection.h"

#include "text/servicemanager.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>

namespace RewriteSelection
{
int run(QDBusConnection bus, const QString &serviceName, const QString &selection, QTextStream &errors)
{
    // A disconnected bus counts as no owner, the same as an unregistered name.
    QDBusConnectionInterface *names = bus.isConnected() ? bus.interface() : nullptr;
    if (!names || !names->isServiceRegistered(serviceName).value()) {
        errors << "Tavlen is not running." << Qt::endl;
        return 2;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        serviceName, ServiceManager::objectPath, ServiceManager::interfaceName, u"EnhanceSelectedText"_qs);
    call << selection;
    // A Tavlen that has just quit must not be started again by the bus.
    call.setAutoStartService(false);
    const QDBusMessage reply = bus.call(call, QDBus::Block, replyTimeoutMs);
    if (reply.type() == QDBusMessage::ReplyMessage) {
        return 0;
    }
    // The owner may leave between the name check and the call, and that case is reported the same
    // as having no owner.
    if (reply.errorName() == u"org.freedesktop.DBus.Error.ServiceUnknown"_qs) {
        errors << "Tavlen is not running." << Qt::endl;
        return 2;
    }
    if (reply.errorName() == u"org.freedesktop.DBus.Error.NoReply"_qs) {
        errors << "Tavlen did not answer in time." << Qt::endl;
        return 1;
    }
    errors << reply.errorMessage() << Qt::endl;
    return 1;
}
}
