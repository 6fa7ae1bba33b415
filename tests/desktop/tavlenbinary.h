#pragma once

#include "desktoptest.h"
#include "testpaths.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <functional>
#include <optional>

// The real tavlen binary started as a user starts it, on the test desktop, with its own
// settings folder and every outside service pointed at a closed local port.
namespace TavlenBinary
{
// Nothing listens there: every request fails at once and nothing leaves the machine.
inline const QString closedLocalAddress = QStringLiteral("127.0.0.1:9");

// The speech recogniser process a tavlen process runs (its binary in the recogniser mode), 0 when none.
inline qint64 recognizerOf(qint64 parent)
{
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        QFile stat(QStringLiteral("/proc/") + entry + QStringLiteral("/stat"));
        if (entry.toLongLong() <= 0 || !stat.open(QIODevice::ReadOnly)) {
            continue;
        }
        const QByteArray line = stat.readAll();
        // "pid (name) state ppid ..."
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        QFile cmdline(QStringLiteral("/proc/") + entry + QStringLiteral("/cmdline"));
        if (fields.size() > 1 && fields.at(1).toLongLong() == parent && cmdline.open(QIODevice::ReadOnly)
            && cmdline.readAll().split('\0').contains("--speech-recognizer")) {
            return entry.toLongLong();
        }
    }
    return 0;
}

inline QProcessEnvironment environment(const QString &configHome)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Own settings and autostart folder, never the user's.
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome);
    env.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    const QString closedUrl = QStringLiteral("http://") + closedLocalAddress;
    for (const char *name : { "TAVLEN_BACKEND_URL", "TAVLEN_ANALYTICS_URL", "TAVLEN_UPDATE_FEED_URL", "HF_ENDPOINT",
             "TAVLEN_OAUTH_ISSUER" }) {
        env.insert(QString::fromLatin1(name), closedUrl);
    }
    env.insert(QStringLiteral("FIREBASE_AUTH_EMULATOR_HOST"), closedLocalAddress);
    if (!env.contains(QStringLiteral("ASAN_OPTIONS"))) {
        env.insert(QStringLiteral("ASAN_OPTIONS"),
            QStringLiteral("detect_leaks=0")); // leaks inside the GL driver are not ours
    }
    return env;
}

// The file the binary keeps its settings in (QSettings, INI, organisation and application "Tavlen").
inline QString settingsFile(const QString &configHome)
{
    return configHome + QStringLiteral("/Tavlen/Tavlen.ini");
}

// Ends the binary as a logout does and waits for it; false when it had to be killed.
inline bool stop(QProcess &process)
{
    if (process.state() == QProcess::NotRunning) {
        return true;
    }
    process.terminate();
    if (process.waitForFinished(10000)) {
        return true;
    }
    process.kill();
    process.waitForFinished(2000);
    return false;
}
}

// One running binary, read and pressed over AT-SPI as a screen reader does; it is stopped as a
// logout stops it when this goes.
class RunningTavlen
{
public:
    // Which objects names() lists: every named one, or those on screen only (not scrolled away
    // or hidden).
    enum class Scope { everything, onScreen };

    // The build tree's binary, or `program`. With `errorFile`, what the binary writes to
    // standard error goes there instead of the test's log.
    explicit RunningTavlen(const QProcessEnvironment &env, const QString &errorFile = {}, const QString &program = {})
    {
        m_process.setProcessEnvironment(env);
        if (errorFile.isEmpty()) {
            m_process.setProcessChannelMode(QProcess::ForwardedChannels);
        } else {
            m_process.setProcessChannelMode(QProcess::ForwardedOutputChannel);
            m_process.setStandardErrorFile(errorFile);
        }
        m_process.start(program.isEmpty() ? TestPaths::binaryDir() + QStringLiteral("/src/app/tavlen") : program, {});
    }
    ~RunningTavlen()
    {
        stop();
    }
    RunningTavlen(const RunningTavlen &) = delete;
    RunningTavlen &operator=(const RunningTavlen &) = delete;

    QProcess &process()
    {
        return m_process;
    }
    const QProcess &process() const
    {
        return m_process;
    }
    qint64 pid() const
    {
        return m_process.processId();
    }
    bool isRunning() const
    {
        return m_process.state() == QProcess::Running;
    }

    // Waits until it has started and shows its main window (the first frame can take a while
    // under ASan); the window, or empty on failure.
    QString waitForMainWindow(int timeoutMs = 30000)
    {
        if (!m_process.waitForStarted()) {
            return {};
        }
        QString window;
        DesktopTest::waitFor(
            [&] {
                return !isRunning() || !(window = visibleWindow()).isEmpty();
            },
            timeoutMs);
        return window;
    }

    // Its first visible window whose title matches the pattern, or empty.
    QString visibleWindow(const QString &titlePattern = QStringLiteral("^Tavlen$")) const
    {
        // --all: xdotool otherwise lists windows that meet either condition.
        return DesktopTest::findWindows(
            { QStringLiteral("--all"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"), QString::number(pid()),
                QStringLiteral("--name"), titlePattern })
            .value(0);
    }
    bool overlayVisible() const
    {
        return !visibleWindow(QStringLiteral("^Tavlen Overlay$")).isEmpty();
    }

    // The dictation shortcut (Super+F5) pressed, or with `hold` held down, and the overlay shown
    // within `timeoutMs`, also while it still loads its speech model (the press waits for that);
    // `afterPress` runs right after the press. With `card`, the overlay must show that text:
    // "Listening..." shows only once the capture runs. The overlay also draws itself once after
    // start, mapped though cut to a pixel, so mapped alone it does not tell that the press was taken.
    bool pressShortcutShowsOverlay(bool hold = false, const std::function<void()> &afterPress = {},
        int timeoutMs = 10000, const QString &card = QStringLiteral("Listening...")) const
    {
        if (!DesktopTest::waitFor(
                [this] {
                    return !overlayVisible();
                },
                10000)) {
            return false;
        }
        if (!DesktopTest::xdotool({ hold ? QStringLiteral("keydown") : QStringLiteral("key"), shortcut })) {
            return false;
        }
        if (afterPress) {
            afterPress();
        }
        return DesktopTest::waitFor(
            [this, &card] {
                return overlayVisible() && (card.isEmpty() || names().contains(u'\t' + card + u'\n'));
            },
            timeoutMs);
    }
    // The dictation shortcut the tests' profiles hold, as xdotool names it.
    static inline const QString shortcut = QStringLiteral("super+F5");

    // Roles and names of its accessible objects, one "role<TAB>name" a line.
    QString names(Scope scope = Scope::everything) const
    {
        if (scope == Scope::everything) {
            return DesktopTest::accessibleNames(pid());
        }
        return python(
            QStringLiteral("atspi_press.py"), { QStringLiteral("--showing"), QString::number(pid()) }, nullptr);
    }
    // Whether one line of names() is exactly `line`.
    bool hasLine(const QString &line, Scope scope = Scope::everything) const
    {
        return names(scope).split(u'\n').contains(line);
    }
    // Waits until it shows that line.
    bool shows(const QString &line, int timeoutMs, Scope scope = Scope::everything) const
    {
        return DesktopTest::waitFor(
            [&] {
                return hasLine(line, scope);
            },
            timeoutMs);
    }

    // A screen reader's press on the first object on screen with this name and, when `which`
    // is given, this role or description (two buttons named "Allow" differ in theirs).
    bool press(const QString &name, const QString &which = {}) const
    {
        QStringList arguments { QString::number(pid()), name };
        if (!which.isEmpty()) {
            arguments << which;
        }
        int code = -1;
        python(QStringLiteral("atspi_press.py"), arguments, &code);
        return code == 0;
    }
    // Gives the keyboard focus to the object on screen with this name (and role), as a click would.
    bool focus(const QString &name, const QString &role = {}) const
    {
        return act(QStringLiteral("focus"), name, role).has_value();
    }
    // The text of the object on screen with this name (and role); none when there is no such object.
    std::optional<QString> text(const QString &name, const QString &role = {}) const
    {
        return act(QStringLiteral("text"), name, role);
    }
    // Of the first object with this name, on screen or not: "center" gives "x y", "extents"
    // "x y width height", "description" its description; none when there is no such object.
    std::optional<QString> control(const QString &command, const QString &name) const
    {
        int code = -1;
        const QString output
            = python(QStringLiteral("atspi_control.py"), { QString::number(pid()), command, name }, &code);
        return code == 0 ? std::optional(output.trimmed()) : std::nullopt;
    }

    // Ends it as a logout does and waits; false when it had to be killed.
    bool stop()
    {
        return TavlenBinary::stop(m_process);
    }

private:
    static QString python(const QString &fixture, const QStringList &arguments, int *exitCode)
    {
        return DesktopTest::run(QStringLiteral("/usr/bin/python3"),
            QStringList { TestPaths::fixture(fixture) } + arguments, 10000, exitCode);
    }
    std::optional<QString> act(const QString &command, const QString &name, const QString &role) const
    {
        QStringList arguments { command, QString::number(pid()), name };
        if (!role.isEmpty()) {
            arguments << role;
        }
        int code = -1;
        const QString output = python(QStringLiteral("atspi_act.py"), arguments, &code);
        return code == 0 ? std::optional(output.trimmed()) : std::nullopt;
    }

    QProcess m_process;
};
