/*
 * A plain value type for an identity-service user. Q_GADGET and the MEMBER properties expose each
 * field to Qt's property system, and Q_DECLARE_METATYPE lets the type travel inside a QVariant.
 */
#pragma once

#include <QMetaType>
#include <QObject>
#include <QString>

// A signed-in user of the identity service; an empty uid means "no user".
class IdentityUser
{
    Q_GADGET
    Q_PROPERTY(QString uid MEMBER uid FINAL)
    Q_PROPERTY(bool isAnonymous MEMBER isAnonymous FINAL)
    Q_PROPERTY(QString email MEMBER email FINAL)
    Q_PROPERTY(QString displayName MEMBER displayName FINAL)
    Q_PROPERTY(bool isEmailVerified MEMBER isEmailVerified FINAL)

public:
    QString uid;
    bool isAnonymous = false;
    QString email;
    QString displayName;
    bool isEmailVerified = false;

    bool isValid() const
    {
        return !uid.isEmpty();
    }
    // The defaulted comparison checks all five fields, so two users with the same uid but a
    // different email or verification flag are unequal.
    bool operator==(const IdentityUser &) const = default;
};
Q_DECLARE_METATYPE(IdentityUser)
