#pragma once

#include <QObject>

// Registers the application to start when the user logs in.
class LoginItemService : public QObject
{
    Q_OBJECT
public:
    enum class Status {
        notRegistered, // no entry at all
        enabled,
        disabled, // an entry exists but the user turned it off
    };
    Q_ENUM(Status)

    using QObject::QObject;

    virtual Status status() const = 0;
    // Returns false when the entry could not be written.
    virtual bool registerApplication() = 0;
};
