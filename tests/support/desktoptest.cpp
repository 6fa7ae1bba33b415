/*
 * Helpers for tests on the shared headless desktop. Component checks turn a missing dependency
 * into a skip, or into a failure under CI=true. Wrappers run external programs (xdotool, paplay,
 * pactl, a Python accessibility script) under time limits. requireDictationPeers builds on run and
 * requireComponent, and both xdotool and findWindows invoke xdotool, the latter retrying when a
 * window vanished mid-search.
 */
#include "desktoptest.h"

#include "testpaths.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSignalSpy>
#include <QTest>
#include <QTextStream>

namespace DesktopTest
{
int requireComponent(bool present, const QString &what)
{
    if (present) {
        return 0;
    }
    // Only the exact value "true" counts as CI; any other value, such as "1", still skips.
    const bool ci = qEnvironmentVariable("CI") == QLatin1String("true");
    QTextStream(stderr) << (ci ? "FAIL: " : "SKIP: ") << what << " is missing"
                        << (ci ? " (CI=true makes this a failure)" : "") << Qt::endl;
    // skipCode rather than 0, so that a main returning it gets the test reported as skipped
    // instead of passed.
    return ci ? 1 : skipCode;
}

int requireDesktop()
{
    const bool up = qEnvironmentVariableIsSet("TAVLEN_TEST_DESKTOP") && qEnvironmentVariableIsSet("DISPLAY")
        && qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS");
    return requireComponent(up, QStringLiteral("the test desktop (scripts/desktop.sh start DIR; source DIR/env)"));
}

bool waitFor(const std::function<bool()> &condition, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        // The condition is checked once more after the deadline, so one that became true during
        // the last 100 ms wait still counts.
        if (clock.elapsed() > timeoutMs) {
            return condition();
        }
        QTest::qWait(100);
    }
    return true;
}

int requireDictationPeers()
{
    for (const QString &program : { QStringLiteral("xdotool"), QStringLiteral("paplay") }) {
        // `which` prints a path only when the program is found, so empty output means missing; the
        // first missing program's code is returned at once.
        if (const int code = requireComponent(!run(QStringLiteral("which"), { program }).isEmpty(), program)) {
            return code;
        }
    }
    // If pactl itself is absent or fails, the output is empty and this reports the input as
    // missing.
    const QString source = run(QStringLiteral("pactl"), { QStringLiteral("get-default-source") }).trimmed();
    return requireComponent(!source.isEmpty(), QStringLiteral("a PulseAudio input"));
}

bool playSpeech(const QString &fixture)
{
    QProcess player;
    // Fails when paplay cannot start, is still playing after 20 s, crashes or exits with a nonzero
    // code.
    player.start(QStringLiteral("paplay"), { TestPaths::fixture(QStringLiteral("speech/") + fixture) });
    // Polled closely: a test may stop a dictation right as the last word ends.
    return player.waitForStarted()
        && QTest::qWaitFor(
            [&] {
                return player.state() == QProcess::NotRunning;
            },
            20000)
        && player.exitStatus() == QProcess::NormalExit && player.exitCode() == 0;
}

QStringList environment()
{
    return QProcessEnvironment::systemEnvironment().toStringList();
}

QString run(const QString &program, const QStringList &arguments, int timeoutMs, int *exitCode)
{
    QProcess process;
    process.start(program, arguments);
    // On a timeout the process is killed and briefly waited for, so the QProcess is not destroyed
    // while still running; the output is then empty and exitCode is -1.
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(1000);
        if (exitCode) {
            *exitCode = -1;
        }
        return {};
    }
    if (exitCode) {
        *exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

bool xdotool(const QStringList &arguments)
{
    int code = -1;
    run(QStringLiteral("xdotool"), arguments, 10000, &code);
    return code == 0;
}

QString accessibleNames(qint64 pid, int timeoutMs)
{
    QProcess helper;
    QSignalSpy finished(&helper, &QProcess::finished);
    helper.start(QStringLiteral("/usr/bin/python3"),
        { TestPaths::fixture(QStringLiteral("atspi_names.py")), QString::number(pid) });
    if (!helper.waitForStarted()) {
        return {};
    }
    // The spy also catches a finish that happened during waitForStarted. finished.wait runs the
    // event loop, which lets this process answer the helper's accessibility queries about itself.
    if (helper.state() != QProcess::NotRunning && finished.isEmpty() && !finished.wait(timeoutMs)) {
        helper.kill();
        helper.waitForFinished(1000);
        return {};
    }
    return QString::fromUtf8(helper.readAllStandardOutput());
}

QStringList findWindows(const QStringList &searchArguments)
{
    // Up to 50 tries. A timeout ends at once with an empty list, and so do 50 BadWindow answers in
    // a row.
    for (int attempt = 0; attempt < 50; ++attempt) {
        QProcess process;
        process.start(QStringLiteral("xdotool"), QStringList { QStringLiteral("search") } + searchArguments);
        if (!process.waitForFinished(10000)) {
            process.kill();
            process.waitForFinished(1000);
            return {};
        }
        // The output is taken whenever stderr has no BadWindow, so an empty list can also just
        // mean no window matched.
        if (!process.readAllStandardError().contains("BadWindow")) {
            return QString::fromUtf8(process.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
        }
    }
    return {};
}
}
