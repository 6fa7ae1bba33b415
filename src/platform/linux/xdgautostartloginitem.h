#pragma once

#include "loginitemservice.h"

// XDG autostart: $XDG_CONFIG_HOME/autostart/<id>.desktop.
class XdgAutostartLoginItem : public LoginItemService
{
    Q_OBJECT
public:
    // `program` is the binary the session starts at login.
    XdgAutostartLoginItem(QString desktopId, QString program, QObject *parent = nullptr);

    Status status() const override;
    bool registerApplication() override;

    QString entryPath() const;
    // The Exec value that starts `program`, quoted and escaped as the desktop-entry
    // specification asks (a path with a blank, a quote or a per cent sign works).
    static QString execValue(const QString &program);

private:
    QString m_desktopId;
    QString m_program;
};
