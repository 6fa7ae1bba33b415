/*
 * Writes and reads an XDG autostart desktop entry at entryPath, which is built from the desktop id
 * given at construction. registerApplication writes the entry text, with an Exec line from
 * execValue, through QSaveFile. status scans the file line by line for the two keys that switch an
 * entry off.
 */
#include "xdgautostartloginitem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <algorithm>

XdgAutostartLoginItem::XdgAutostartLoginItem(QString desktopId, QString program, QObject *parent)
    : LoginItemService(parent), m_desktopId(std::move(desktopId)), m_program(std::move(program))
{ }

QString XdgAutostartLoginItem::execValue(const QString &program)
{
    // Characters that make the desktop entry format ask for a quoted argument.
    static const QString reserved = u" \t\n\"'\\><~|&;$*?#()`"_qs;
    QString argument = program;
    if (std::any_of(program.cbegin(), program.cend(), [](QChar c) {
            return reserved.contains(c);
        })) {
        argument.clear();
        for (const QChar c : program) {
            // Inside double quotes, the desktop-entry format asks for a backslash before a quote,
            // a backtick, a dollar sign and a backslash.
            if (c == u'"' || c == u'`' || c == u'$' || c == u'\\') {
                argument += u'\\';
            }
            argument += c;
        }
        argument = u'"' + argument + u'"';
    }
    // A literal per cent sign would start a field code. GLib (2.74) checks that the program
    // exists before it turns %% back into %, so such a path is started through env.
    if (argument.contains(u'%')) {
        argument.replace(u'%', u"%%"_qs);
        // The env prefix goes outside any quotes. For example, /opt/x/50% has no reserved
        // character, so it is not quoted and becomes env /opt/x/50%%.
        argument.prepend(u"env "_qs);
    }
    // Then the escapes of every desktop-entry string value.
    QString value;
    // Second layer of escaping: a backslash added by the quoting above is doubled again. For
    // example, a\b becomes "a\\b" after quoting and "a\\\\b" here.
    for (const QChar c : std::as_const(argument)) {
        if (c == u'\\') {
            value += u"\\\\"_qs;
        } else if (c == u'\n') {
            value += u"\\n"_qs;
        } else if (c == u'\t') {
            value += u"\\t"_qs;
        } else if (c == u'\r') {
            value += u"\\r"_qs;
        } else {
            value += c;
        }
    }
    return value;
}

QString XdgAutostartLoginItem::entryPath() const
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + u"/autostart/"_qs + m_desktopId
        + u".desktop"_qs;
}

LoginItemService::Status XdgAutostartLoginItem::status() const
{
    QFile file(entryPath());
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        // A missing or unreadable file counts as not registered. Any file that opens is enabled
        // unless one of the keys below turns it off.
        return Status::notRegistered;
    }
    // Read by hand: QSettings would mangle the desktop-entry syntax.
    while (!file.atEnd()) {
        // Lines without an equals sign, such as the group header and blank lines, are skipped.
        // Keys are matched in any group of the file, keys are compared case-sensitively, and
        // values are lowercased so that True or FALSE still match.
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
    // Creates the autostart folder when it is missing. The result is not checked: if the folder
    // cannot be made, the open below fails and the method returns false.
    QDir().mkpath(QFileInfo(path).absolutePath());
    // QSaveFile replaces the entry only on commit, so a failed write leaves the old file in place.
    // Overwriting also drops any Hidden or disabled key, so status reads enabled afterwards.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        return false;
    }
    // arg fills only the %1 of this template. Per cent signs inside the substituted Exec value are
    // not scanned again.
    const QString entry = u"[Desktop Entry]\n"
                          u"Type=Application\n"
                          u"Name=Tavlen\n"
                          u"Comment=Dictation into any text field\n"
                          u"Exec=%1\n"
                          u"Terminal=false\n"
                          u"X-GNOME-Autostart-enabled=true\n"_qs.arg(execValue(m_program));
    file.write(entry.toUtf8());
    return file.commit();
}
