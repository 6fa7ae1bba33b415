#include "xdgautostartloginitem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

XdgAutostartLoginItem::XdgAutostartLoginItem(QString desktopId, QString exec, QObject *parent)
    : LoginItemService(parent), m_desktopId(std::move(desktopId)), m_exec(std::move(exec))
{ }

QString XdgAutostartLoginItem::entryPath() const
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + u"/autostart/"_qs + m_desktopId
        + u".desktop"_qs;
}

LoginItemService::Status XdgAutostartLoginItem::status() const
{
    QFile file(entryPath());
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return Status::notRegistered;
    }
    // Read by hand: QSettings would mangle the desktop-entry syntax.
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        const auto eq = line.indexOf(u'=');
        if (eq < 0) {
            continue;
        }
        const QString key = line.left(eq).trimmed();
        const QString value = line.mid(eq + 1).trimmed().toLower();
        if ((key == u"Hidden" && value == u"true") || (key == u"X-GNOME-Autostart-enabled" && value == u"false")) {
            return Status::disabled;
        }
    }
    return Status::enabled;
}

bool XdgAutostartLoginItem::registerApplication()
{
    const QString path = entryPath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        return false;
    }
    const QString entry = u"[Desktop Entry]\n"
                          u"Type=Application\n"
                          u"Name=Tavlen\n"
                          u"Comment=Dictation into any text field\n"
                          u"Exec=%1\n"
                          u"Terminal=false\n"
                          u"X-GNOME-Autostart-enabled=true\n"_qs.arg(m_exec);
    file.write(entry.toUtf8());
    return file.commit();
}
