#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

// One Tavlen per user session: the first start owns a name on the session bus; a later start
// asks that owner to show its window and then ends, so the shortcut is never grabbed twice.
class SingleInstance : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "app.tavlen.Tavlen")

public:
    static inline const QString defaultServiceName = u"app.tavlen.Tavlen"_qs;
    static inline const QString interfaceName = u"app.tavlen.Tavlen"_qs; // as in Q_CLASSINFO above
    static inline const QString objectPath = u"/app/tavlen/Tavlen"_qs;

    enum class Claim {
        primary, // this process owns the name
        handedOver, // another process owns it and was asked to show itself
        unreachable, // another process owns it but did not answer
        noBus, // no session bus: nothing to coordinate with, run alone
    };
    Q_ENUM(Claim)

    explicit SingleInstance(QDBusConnection bus = QDBusConnection::sessionBus(),
        QString serviceName = defaultServiceName, QObject *parent = nullptr);
    ~SingleInstance() override;

    // Called once at start, before the window exists; the hand-over waits at most 5 s.
    Claim claim();

public Q_SLOTS:
    // Called over the bus by a later start.
    Q_SCRIPTABLE void Activate();

Q_SIGNALS:
    void activationRequested();

private:
    QDBusConnection m_bus;
    QString m_serviceName;
    bool m_registered = false;
};
