#pragma once

#include "desktoptest.h"
#include "testpaths.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <memory>

// The real tavlen binary started as a user starts it, on the test desktop, with its own
// settings folder and every outside service pointed at a closed local port.
namespace TavlenBinary
{
// Nothing listens there: every request fails at once and nothing leaves the machine.
inline const QString closedLocalAddress = QStringLiteral("127.0.0.1:9");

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

// With `errorFile`, what the binary writes to standard error goes there instead of the test's log.
inline std::unique_ptr<QProcess> start(const QProcessEnvironment &env, const QString &errorFile = {})
{
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(env);
    if (errorFile.isEmpty()) {
        process->setProcessChannelMode(QProcess::ForwardedChannels);
    } else {
        process->setProcessChannelMode(QProcess::ForwardedOutputChannel);
        process->setStandardErrorFile(errorFile);
    }
    process->start(TestPaths::binaryDir() + QStringLiteral("/src/app/tavlen"), {});
    return process;
}

// The first visible window of that process whose title matches the pattern, or empty.
inline QString visibleWindowOf(qint64 pid, const QString &titlePattern = QStringLiteral("^Tavlen$"))
{
    // --all: xdotool otherwise lists windows that meet either condition.
    return DesktopTest::findWindows({ QStringLiteral("--all"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                                        QString::number(pid), QStringLiteral("--name"), titlePattern })
        .value(0);
}

// Waits for the main window (the first frame can take a while under ASan); empty on failure.
inline QString waitForMainWindow(const QProcess &process, int timeoutMs = 30000)
{
    QString window;
    DesktopTest::waitFor(
        [&] {
            return process.state() != QProcess::Running || !(window = visibleWindowOf(process.processId())).isEmpty();
        },
        timeoutMs);
    return window;
}

// Roles and names of the process's accessible objects, one "role<TAB>name" a line.
inline QString accessibleNames(qint64 pid)
{
    return DesktopTest::run(QStringLiteral("/usr/bin/python3"),
        { TestPaths::fixture(QStringLiteral("atspi_names.py")), QString::number(pid) });
}

// Ends the binary as a logout does and waits for it.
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
