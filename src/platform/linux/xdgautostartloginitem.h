#pragma once

#include "loginitemservice.h"

// XDG autostart: $XDG_CONFIG_HOME/autostart/<id>.desktop.
class XdgAutostartLoginItem : public LoginItemService
{
    Q_OBJECT
public:
    // `exec` is the command line the session runs at login.
    XdgAutostartLoginItem(QString desktopId, QString exec, QObject *parent = nullptr);

    Status status() const override;
    bool registerApplication() override;

    QString entryPath() const;

private:
    QString m_desktopId;
    QString m_exec;
};
