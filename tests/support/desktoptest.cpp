#include "desktoptest.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>
#include <QTextStream>

namespace DesktopTest
{
int requireComponent(bool present, const QString &what)
{
    if (present) {
        return 0;
    }
    const bool ci = qEnvironmentVariable("CI") == QLatin1String("true");
    QTextStream(stderr) << (ci ? "FAIL: " : "SKIP: ") << what << " is missing"
                        << (ci ? " (CI=true makes this a failure)" : "") << Qt::endl;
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
        if (clock.elapsed() > timeoutMs) {
            return condition();
        }
        QTest::qWait(100);
    }
    return true;
}

QStringList environment()
{
    return QProcessEnvironment::systemEnvironment().toStringList();
}

QString run(const QString &program, const QStringList &arguments, int timeoutMs, int *exitCode)
{
    QProcess process;
    process.start(program, arguments);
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

QStringList findWindows(const QStringList &searchArguments)
{
    for (int attempt = 0; attempt < 50; ++attempt) {
        QProcess process;
        process.start(QStringLiteral("xdotool"), QStringList { QStringLiteral("search") } + searchArguments);
        if (!process.waitForFinished(10000)) {
            process.kill();
            process.waitForFinished(1000);
            return {};
        }
        if (!process.readAllStandardError().contains("BadWindow")) {
            return QString::fromUtf8(process.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
        }
    }
    return {};
}
}
