// Prints, for dictations in a row in offline mode on the test desktop, the time from the
// shortcut press reaching Tavlen to the listening overlay with the capture running, and from
// the stop press to the text readable in a GTK3 field (direct accessibility write), in a Qt
// Quick field, in a Chromium page's field and in a VTE terminal (lxterminal) (paste), with the
// parts of the stop and, for the pastes, the time from the paste keys to the target's request for
// the clipboard. The first dictation after start is printed on its own, apart from the others.
// Build in Release; needs the test desktop (and Chromium for its row):
//   scripts/desktop.sh start DIR; source DIR/env; build-bench/bench/bench_session [ROUNDS]
#include "core/settingsmanager.h"
#include "core/shortcutname.h"
#include "desktop/chromiumfield.h"
#include "desktop/terminaltarget.h"
#include "desktop/texttarget.h"
#include "dictation/insertion/accessibilitymanager.h"
#include "dictation/overlay/overlaymanager.h"
#include "dictation/session/audiomanager.h"
#include "fakes/fakeidentityservice.h"
#include "fakes/fakeloginitemservice.h"
#include "platform/linux/atspiaccessibilityservice.h"
#include "platform/linux/processspeechrecognizer.h"
#include "platform/linux/pulseaudioinputservice.h"
#include "platform/linux/qtclipboardservice.h"
#include "platform/linux/x11frontmostapplicationservice.h"
#include "platform/linux/x11globalshortcutservice.h"
#include "platform/linux/xtestsynthetickeyboard.h"
#include "testpaths.h"

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QMutex>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextStream>
#include <algorithm>
#include <map>

namespace
{
QElapsedTimer clock_;
double nowMs()
{
    return clock_.nsecsElapsed() / 1e6;
}

// The timing lines of the dictation pipeline, stamped when they are logged.
struct Mark {
    double atMs;
    QString text;
};
QMutex marksLock;
QList<Mark> marks;
QtMessageHandler previousHandler = nullptr;

void collect(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (message.startsWith(u"timing: "_qs)) {
        QMutexLocker locker(&marksLock);
        marks.append({ nowMs(), message.mid(8) });
        return;
    }
    if (type != QtDebugMsg) {
        previousHandler(type, context, message);
    }
}

std::optional<Mark> firstMarkAfter(double fromMs, const QString &prefix)
{
    QMutexLocker locker(&marksLock);
    for (const Mark &mark : std::as_const(marks)) {
        if (mark.atMs >= fromMs && mark.text.startsWith(prefix)) {
            return mark;
        }
    }
    return std::nullopt;
}

// Waits for a condition, checking it whenever an event arrives; the time it became true.
template<typename Condition> std::optional<double> waitUntil(Condition condition, int timeoutMs)
{
    const double end = nowMs() + timeoutMs;
    while (nowMs() < end) {
        if (condition()) {
            return nowMs();
        }
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 2);
    }
    return std::nullopt;
}

struct Series {
    QList<double> values;
    void add(double value)
    {
        values << value;
    }
    // The first dictation after start on its own, then the others.
    QString summary() const
    {
        if (values.isEmpty()) {
            return u"no values"_qs;
        }
        QList<double> rest = values.mid(1);
        if (rest.isEmpty()) {
            return u"first %1 ms"_qs.arg(values.first(), 0, 'f', 1);
        }
        std::sort(rest.begin(), rest.end());
        const double median
            = rest.size() % 2 ? rest[rest.size() / 2] : (rest[rest.size() / 2 - 1] + rest[rest.size() / 2]) / 2;
        return u"first %1 ms; the rest: median %2 ms, max %3 ms (n=%4)"_qs.arg(values.first(), 0, 'f', 1)
            .arg(median, 0, 'f', 1)
            .arg(rest.last(), 0, 'f', 1)
            .arg(rest.size());
    }
};
}

int main(int argc, char *argv[])
{
    clock_.start();
    if (const int code = DesktopTest::requireDesktop(); code != 0) {
        return code;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 10;
    previousHandler = qInstallMessageHandler(collect);
    QLoggingCategory::setFilterRules(u"tavlen.*.debug=true"_qs);
    QTextStream out(stdout);
    QTemporaryDir dir;
    QSettings store(dir.filePath(u"settings.ini"_qs), QSettings::IniFormat);
    FakeLoginItemService loginItems;
    SettingsManager settings(&store, &loginItems);
    settings.setRecordingMode(RecordingMode::manualStop);
    settings.setOfflineModeEnabled(true);
    X11FrontmostApplicationService frontmost;
    AtspiAccessibilityService accessibility;
    XTestSyntheticKeyboard keyboard;
    QtClipboardService clipboard;
    AccessibilityManager insertion(&frontmost, &accessibility, &keyboard, &clipboard);
    OverlayManager overlay(&settings);
    overlay.warmUp(); // as the binary does at start
    X11GlobalShortcutService shortcuts(&store);
    // Connected before the controller's own handler: stamps the press as it reaches us.
    double pressedAtMs = 0;
    QObject::connect(&shortcuts, &GlobalShortcutService::keyDown, &app, [&] {
        pressedAtMs = nowMs();
    });
    PulseAudioInputService audio;
    // The recogniser in its own process, as the binary runs it.
    ProcessSpeechRecognizer::Options recognizerOptions;
    recognizerOptions.program = TestPaths::binaryDir() + u"/src/app/tavlen"_qs;
    ProcessSpeechRecognizer recognizer(recognizerOptions);
    double lastResultAtMs = 0;
    QObject::connect(&recognizer, &SpeechRecognizer::resultReady, &app, [&] {
        lastResultAtMs = nowMs();
    });
    FakeIdentityService identity;
    AudioManager manager({ .audio = &audio,
        .recognizer = &recognizer,
        .shortcuts = &shortcuts,
        .frontmost = &frontmost,
        .identity = &identity,
        .settings = &settings,
        .accessibility = &insertion,
        .overlay = &overlay });
    insertion.requestPermission();
    if (!waitUntil(
            [&] {
                return insertion.isAuthorized() && manager.isAuthorized();
            },
            15000)) {
        out << "not authorised (accessibility, microphone or speech model)\n";
        return 1;
    }
    // The presses and the speech come from a shell started once: a fork of this process at the
    // press would make every page it writes next copy-on-write fault (the recogniser's end took
    // 200 ms instead of 5 for it), and a user's key reaches Tavlen without one.
    QProcess helper;
    helper.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    helper.start(u"sh"_qs, { u"-s"_qs });
    if (!helper.waitForStarted(5000)) {
        out << "no shell for the presses\n";
        return 1;
    }
    // Not waited for: the press is stamped when its event reaches the GUI thread.
    const auto press = [&helper] {
        helper.write("xdotool key super+F5\n");
    };
    // Waits until the player has returned (the sink has played it all).
    const auto speak = [&helper](const QString &file) {
        helper.readAll();
        helper.write("paplay '" + QFile::encodeName(file) + "'; echo spoken\n");
        QByteArray said;
        return waitUntil(
            [&helper, &said] {
                said += helper.readAll();
                return said.contains("spoken");
            },
            20000)
            .has_value();
    };

    struct Kind {
        TextTarget::Kind kind;
        const char *name;
        const char *method;
        bool chromium = false;
        bool terminal = false;
    };
    QList<Kind> kinds { { TextTarget::Kind::GtkEntry, "GTK3 entry", "direct accessibility write" },
        { TextTarget::Kind::QtQuick, "Qt Quick TextField", "paste" } };
    if (ChromiumField::isInstalled()) {
        kinds.append({ TextTarget::Kind::QtQuick, "Chromium page field", "paste", true });
    } else {
        out << "Chromium is not installed: no row for its page field\n";
    }
    kinds.append({ TextTarget::Kind::QtQuick, "VTE terminal (lxterminal)", "paste", false, true });
    Series toListening, focusCheck, streamReady;
    int missedStarts = 0;
    for (const Kind &kind : kinds) {
        std::optional<RunningApplication> application;
        // The texts the field has reported so far.
        std::function<qsizetype()> texts;
        std::unique_ptr<TextTarget> target;
        std::unique_ptr<TerminalTarget> terminal;
        ChromiumField chromium;
        if (kind.chromium) {
            if (!chromium.start()) {
                out << "Chromium did not start\n";
                return 1;
            }
            const auto window = waitUntil(
                [&] {
                    const QStringList found = DesktopTest::findWindows(
                        { u"--onlyvisible"_qs, u"--name"_qs, u"^"_qs + ChromiumField::title });
                    if (!found.isEmpty()) {
                        application = frontmost.applicationOfWindow(found.first().toULongLong());
                    }
                    return application.has_value();
                },
                60000);
            if (!window) {
                out << "Chromium's window did not show\n";
                return 1;
            }
            texts = [&chromium] {
                return chromium.texts().size();
            };
        } else if (kind.terminal) {
            terminal = std::make_unique<TerminalTarget>(TerminalTarget::Kind::LXTerminal, u"Bench terminal"_qs);
            if (terminal->waitUntilRecording() == 0) {
                out << "the terminal did not show\n";
                return 1;
            }
            application = frontmost.applicationOfWindow(terminal->window());
            // One bracketed paste each.
            texts = [&terminal] {
                return terminal->received().count("\x1b[201~");
            };
        } else {
            target = std::make_unique<TextTarget>(kind.kind, u"Bench target"_qs);
            if (target->waitUntilShown() == 0) {
                out << "target did not show\n";
                return 1;
            }
            application = frontmost.applicationOfWindow(target->window());
            texts = [&target] {
                return target->texts().size();
            };
        }
        if (!application || !frontmost.activate(*application)) {
            out << "target has no focus\n";
            return 1;
        }
        QTest::qWait(300); // the toolkit takes the keyboard focus after the window manager
        if (kind.chromium) {
            // The page's field has the focus once a typed key reaches it.
            if (!waitUntil(
                    [&] {
                        if (texts() == 0) {
                            DesktopTest::xdotool({ u"type"_qs, u"w"_qs });
                            QTest::qWait(300);
                        }
                        return texts() > 0;
                    },
                    30000)) {
                out << "Chromium's field has no focus\n";
                return 1;
            }
        }
        // As a user clicks into the field first: the accessibility layer has met the target.
        if (!waitUntil(
                [&] {
                    return QCoro::waitFor(insertion.isTextInputFocused());
                },
                5000)) {
            out << "target has no focused field\n";
            return 1;
        }
        Series toText, streamClosed, finalResult, processing, findFocus, write, inserting, toRequest;
        for (int round = 0; round < rounds; ++round) {
            std::optional<double> listening;
            for (int attempt = 0; attempt < 3 && !listening; ++attempt) {
                pressedAtMs = 0;
                press();
                listening = waitUntil(
                    [&] {
                        return manager.isRecording() && overlay.isListening();
                    },
                    3000);
                if (!listening) {
                    ++missedStarts; // the start check found no field within its deadline
                    overlay.hideWarning();
                    QTest::qWait(500);
                }
            }
            if (!listening || pressedAtMs == 0) {
                out << "no session started\n";
                return 1;
            }
            toListening.add(*listening - pressedAtMs);
            const double startAt = pressedAtMs;
            if (const auto checked = firstMarkAfter(startAt, u"focus check done"_qs)) {
                focusCheck.add(checked->atMs - startAt);
            }
            static const QRegularExpression ready(u"record stream ready in (\\d+) us"_qs);
            if (const auto opened = firstMarkAfter(startAt, u"record stream ready"_qs)) {
                streamReady.add(ready.match(opened->text).captured(1).toDouble() / 1000);
            }
            if (!speak(TestPaths::fixture(u"speech/report.wav"_qs))) {
                out << "the speech did not play\n";
                return 1;
            }
            QTest::qWait(400); // the capture runs a little behind the player
            const qsizetype textsBefore = texts();
            pressedAtMs = 0;
            press();
            const auto landed = waitUntil(
                [&] {
                    return texts() > textsBefore;
                },
                10000);
            if (!landed || pressedAtMs == 0) {
                out << "no text arrived\n";
                return 1;
            }
            const double stopAt = pressedAtMs;
            toText.add(*landed - stopAt);
            // The write's own line follows once its answer is back on the GUI thread.
            waitUntil(
                [&] {
                    return firstMarkAfter(stopAt, u"focused element in"_qs).has_value();
                },
                kind.kind == TextTarget::Kind::GtkEntry ? 1000 : 0);
            if (const auto closed = firstMarkAfter(stopAt, u"record stream closed"_qs)) {
                streamClosed.add(closed->atMs - stopAt);
            }
            const auto begins = firstMarkAfter(stopAt, u"insertion begins"_qs);
            const auto processingBegins = firstMarkAfter(stopAt, u"processing begins"_qs);
            if (processingBegins) {
                finalResult.add(processingBegins->atMs - stopAt);
                if (begins) {
                    processing.add(begins->atMs - processingBegins->atMs);
                }
            }
            if (begins) {
                inserting.add(*landed - begins->atMs);
            }
            static const QRegularExpression direct(u"focused element in (\\d+) us, written in (\\d+) us"_qs);
            if (const auto found = firstMarkAfter(stopAt, u"focused element in"_qs)) {
                const auto match = direct.match(found->text);
                findFocus.add(match.captured(1).toDouble() / 1000);
                write.add(match.captured(2).toDouble() / 1000);
            }
            if (const auto keystroke = firstMarkAfter(stopAt, u"paste keystroke sent"_qs)) {
                if (const auto request = firstMarkAfter(keystroke->atMs, u"the target asked for the text"_qs)) {
                    toRequest.add(request->atMs - keystroke->atMs);
                }
            }
            Q_UNUSED(lastResultAtMs)
            QTest::qWait(300);
        }
        out << "stop press -> text readable in the " << kind.name << " (" << kind.method << "): " << toText.summary()
            << "\n";
        out << "  stop press -> record stream closed: " << streamClosed.summary() << "\n";
        out << "  recogniser's final result (stop press -> processing begins): " << finalResult.summary() << "\n";
        out << "  processing (-> insertion begins): " << processing.summary() << "\n";
        out << "  finding the focused element: " << findFocus.summary() << "\n";
        out << "  the write (direct): " << write.summary() << "\n";
        out << "  insertion begins -> text readable: " << inserting.summary() << "\n";
        if (qstrcmp(kind.method, "paste") == 0) {
            out << "  paste keys -> the target's request for the clipboard: " << toRequest.summary() << "\n";
        }
        out.flush();
    }
    out << "shortcut press -> listening overlay + capture running: " << toListening.summary() << "\n";
    out << "  press -> focus check done: " << focusCheck.summary() << "\n";
    out << "  record stream start to ready: " << streamReady.summary() << "\n";
    out << "presses that found no field within the deadline (pressed again): " << missedStarts << "\n";
    helper.closeWriteChannel();
    helper.waitForFinished(5000);
    return 0;
}
