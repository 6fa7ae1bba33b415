// Prints how long the first search for the focused element takes in a GNOME Text Editor window
// just opened (GTK 4: no Collection interface, so the tree is walked), and how a user's first
// press and dictation there, and the dictation after it, end: written, or pasted because the
// search ran out of time.
// Needs the test desktop: scripts/desktop.sh start DIR; source DIR/env. To see a small machine,
// run the desktop and this under `taskset -c 0,1`.
#include "benchsummary.h"
#include "dictation/insertion/accessibilitymanager.h"
#include "platform/linux/atspiaccessibilityservice.h"
#include "platform/linux/qtclipboardservice.h"
#include "platform/linux/x11frontmostapplicationservice.h"
#include "platform/linux/xtestsynthetickeyboard.h"
#include "support/desktoptest.h"

#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>
#include <algorithm>

namespace
{
constexpr int rounds = 6;
const QString editorPath = u"/usr/bin/gnome-text-editor"_qs;

// A new editor window with a new document, its window in front.
class Editor
{
public:
    explicit Editor(X11FrontmostApplicationService &frontmost)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"XDG_DATA_HOME"_qs, m_data.path());
        environment.insert(u"GSETTINGS_BACKEND"_qs, u"memory"_qs);
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::ForwardedOutputChannel);
        m_process.setStandardErrorFile(QProcess::nullDevice());
        m_process.start(editorPath, { u"--standalone"_qs });
        QDeadlineTimer deadline(30000);
        while (!application && !deadline.hasExpired()) {
            const QStringList windows = DesktopTest::findWindows({ u"--all"_qs, u"--onlyvisible"_qs, u"--pid"_qs,
                QString::number(m_process.processId()), u"--name"_qs, u"."_qs });
            if (!windows.isEmpty()) {
                application = frontmost.applicationOfWindow(windows.constFirst().toULongLong());
            }
            QTest::qWait(100);
        }
        if (application) {
            frontmost.activate(*application);
            // The document takes the keyboard focus once the window is shown.
            QTest::qWait(1500);
        }
    }
    ~Editor()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(2000);
        }
    }
    std::optional<RunningApplication> application;

private:
    QTemporaryDir m_data;
    QProcess m_process;
};

}

int main(int argc, char *argv[])
{
    QTextStream out(stdout);
    if (qEnvironmentVariable("TAVLEN_TEST_DESKTOP").isEmpty()) {
        out << "bench_focussearch: start the test desktop first (scripts/desktop.sh start DIR; source DIR/env)\n";
        return 0;
    }
    if (!QFile::exists(editorPath)) {
        out << "bench_focussearch: GNOME Text Editor is not installed (apt package gnome-text-editor)\n";
        return 1;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    X11FrontmostApplicationService frontmost;
    XTestSyntheticKeyboard keyboard;
    QtClipboardService clipboard;

    // The whole first search, without a deadline; each round a new window and nothing learned.
    QList<double> firstSearch;
    for (int round = 0; round < rounds; ++round) {
        Editor editor(frontmost);
        if (!editor.application) {
            out << "bench_focussearch: the editor's window did not come\n";
            return 1;
        }
        AtspiAccessibilityService accessibility;
        QElapsedTimer clock;
        clock.start();
        bool found = false;
        QCoro::waitFor(accessibility.withFocusedElement(editor.application->processIdentifier,
            std::make_shared<FocusedElementRequest>(), [&found](AccessibleElement *element) {
                found = element != nullptr;
                return found;
            }));
        const double ms = clock.nsecsElapsed() / 1e6;
        if (!found) {
            out << "round " << round << ": the first search found nothing (" << ms << " ms)\n";
            continue;
        }
        firstSearch << ms;
    }
    if (!firstSearch.isEmpty()) {
        out << "first search, whole: " << summary(firstSearch) << "\n";
    }

    // A user's first press and dictation in a window just opened, each under the insertion's deadline.
    int written = 0;
    int writtenNext = 0;
    int recorded = 0;
    for (int round = 0; round < rounds; ++round) {
        Editor editor(frontmost);
        if (!editor.application) {
            return 1;
        }
        AtspiAccessibilityService accessibility;
        AccessibilityManager manager(&frontmost, &accessibility, &keyboard, &clipboard);
        manager.requestPermission();
        QDeadlineTimer trustDeadline(5000);
        while (!manager.isAuthorized() && !trustDeadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        recorded += QCoro::waitFor(manager.isTextInputFocused()) ? 1 : 0;
        QTest::qWait(1500); // the words take a moment to say
        const auto outcome = QCoro::waitFor(manager.insertText(u"word "_qs, *editor.application));
        written += outcome == AccessibilityManager::InsertionOutcome::InsertedByAccessibility ? 1 : 0;
        QTest::qWait(1500);
        const auto next = QCoro::waitFor(manager.insertText(u"word "_qs, *editor.application));
        writtenNext += next == AccessibilityManager::InsertionOutcome::InsertedByAccessibility ? 1 : 0;
    }
    out << "first press and dictation: the press recorded " << recorded << " of " << rounds << ", written " << written
        << " of " << rounds << " (the rest pasted); the dictation after it written " << writtenNext << " of " << rounds
        << "\n";
    return 0;
}
