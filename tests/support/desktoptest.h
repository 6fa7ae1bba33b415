#pragma once

#include <QString>
#include <QStringList>
#include <functional>

namespace DesktopTest
{
// Exit code CTest reads as "skipped".
constexpr int skipCode = 77;

// The test desktop of scripts/desktop.sh must be up. Returns 0 when it is; otherwise prints
// why and returns skipCode, or 1 under CI=true, where a missing component is a failure.
int requireDesktop();

// Same rule for any other component a test needs (a program, a package's data).
int requireComponent(bool present, const QString &what);

// xdotool, paplay and an input on the desktop's PulseAudio, as a dictation needs them; the
// first one missing is reported as requireComponent does.
int requireDictationPeers();

// Plays tests/fixtures/speech/<fixture> into the desktop's speaker, which the virtual microphone
// hears, with the event loop running meanwhile; true when it played to the end.
bool playSpeech(const QString &fixture);

// The display's process environment for target applications.
QStringList environment();

// Polls `condition` with the event loop running until it holds or `timeoutMs` of real time pass.
bool waitFor(const std::function<bool()> &condition, int timeoutMs);

// Runs a program to completion; returns its standard output (empty on failure).
QString run(const QString &program, const QStringList &arguments, int timeoutMs = 10000, int *exitCode = nullptr);

// Runs xdotool with these arguments; true when it succeeded.
bool xdotool(const QStringList &arguments);

// Roles and names of the accessible objects of that process, one "role<TAB>name" a line, as a
// screen reader finds them. The event loop runs meanwhile, so this process can answer for itself.
QString accessibleNames(qint64 pid, int timeoutMs = 10000);

// The windows `xdotool search` finds with these arguments. xdotool gives up with nothing when
// any window vanishes while it walks the tree (BadWindow): then it is asked again.
QStringList findWindows(const QStringList &searchArguments);
}

// In a test function: fails (CI=true) or skips when the component is missing, as requireComponent says.
#define REQUIRE_COMPONENT(present, what)                                                                               \
    if (const int code = DesktopTest::requireComponent(present, what); code == 1) {                                    \
        QFAIL(qPrintable(QString(what) + u" is missing"_qs));                                                          \
    } else if (code != 0) {                                                                                            \
        QSKIP(qPrintable(QString(what) + u" is missing"_qs));                                                          \
    }

// A main() for tests on the headless desktop.
#define TAVLEN_DESKTOP_TEST_MAIN(TestObject, AppType)                                                                  \
    int main(int argc, char *argv[])                                                                                   \
    {                                                                                                                  \
        if (const int code = DesktopTest::requireDesktop(); code != 0) {                                               \
            return code;                                                                                               \
        }                                                                                                              \
        qputenv("QT_QPA_PLATFORM", "xcb");                                                                             \
        AppType app(argc, argv);                                                                                       \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                                       \
        TestObject test;                                                                                               \
        QTEST_SET_MAIN_SOURCE_PATH                                                                                     \
        return QTest::qExec(&test, argc, argv);                                                                        \
    }
