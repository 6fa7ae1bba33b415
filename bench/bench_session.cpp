// Prints, end to end in offline mode on the test desktop, the time from the shortcut press
// (xdotool F5) to the listening overlay with the capture running, and from the stop press to
// the text readable in a GTK3 field. Needs the test desktop: scripts/desktop.sh start DIR; source DIR/env.
#include "core/keyboardshortcut.h"
#include "core/settingsmanager.h"
#include "desktop/texttarget.h"
#include "dictation/accessibilitymanager.h"
#include "dictation/audiomanager.h"
#include "dictation/overlaymanager.h"
#include "fakes/fakeidentityservice.h"
#include "fakes/fakeloginitemservice.h"
#include "platform/linux/atspiaccessibilityservice.h"
#include "platform/linux/pocketsphinxrecognizer.h"
#include "platform/linux/pulseaudioinputservice.h"
#include "platform/linux/qtclipboardservice.h"
#include "platform/linux/x11frontmostapplicationservice.h"
#include "platform/linux/x11globalshortcutservice.h"
#include "platform/linux/xtestsynthetickeyboard.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>

namespace
{
constexpr int rounds = 3;

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0.0 : values[values.size() / 2];
}
}

int main(int argc, char *argv[])
{
    if (const int code = DesktopTest::requireDesktop(); code != 0) {
        return code;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    QTextStream out(stdout);
    QTemporaryDir dir;
    QSettings store(dir.filePath(u"settings.ini"_qs), QSettings::IniFormat);
    FakeLoginItemService loginItems;
    SettingsManager settings(&store, &loginItems);
    SettingsManager::setShared(&settings);
    settings.setRecordingMode(RecordingMode::manualStop);
    settings.setOfflineModeEnabled(true);
    X11FrontmostApplicationService frontmost;
    AtspiAccessibilityService accessibility;
    XTestSyntheticKeyboard keyboard;
    QtClipboardService clipboard;
    AccessibilityManager insertion(&frontmost, &accessibility, &keyboard, &clipboard);
    AccessibilityManager::setShared(&insertion);
    OverlayManager overlay(&settings);
    X11GlobalShortcutService shortcuts(&store);
    PulseAudioInputService audio;
    PocketSphinxRecognizer recognizer;
    FakeIdentityService identity;
    AudioManager manager(&audio, &recognizer, &shortcuts, &frontmost, &identity);
    manager.setOverlayManager(&overlay);
    insertion.requestPermission();
    if (!QTest::qWaitFor([&] { return insertion.isAuthorized() && manager.isAuthorized(); }, 15000)) {
        out << "not authorised (accessibility, microphone or speech model)\n";
        return 1;
    }
    const auto key = [] { DesktopTest::run(u"xdotool"_qs, { u"key"_qs, u"F5"_qs }); };

    QList<double> toListening;
    QList<double> toText;
    for (int round = 0; round < rounds; ++round) {
        TextTarget target(TextTarget::Kind::GtkEntry, u"Bench target "_qs + QString::number(round));
        if (target.waitUntilShown() == 0) {
            out << "target did not show\n";
            return 1;
        }
        const auto application = frontmost.applicationOfWindow(target.window());
        if (!application || !frontmost.activate(*application)
            || !QTest::qWaitFor([&] { return insertion.isTextInputFocused(); }, 5000)) {
            out << "target has no focus\n";
            return 1;
        }
        QElapsedTimer clock;
        clock.start();
        key();
        if (!QTest::qWaitFor([&] { return manager.isRecording() && overlay.isListening(); }, 5000)) {
            out << "no session started\n";
            return 1;
        }
        toListening << clock.nsecsElapsed() / 1e6;
        QProcess player;
        player.start(u"paplay"_qs, { TestPaths::fixture(u"speech/report.wav"_qs) });
        if (!QTest::qWaitFor([&] { return player.state() == QProcess::NotRunning; }, 20000)) {
            out << "the speech did not play\n";
            return 1;
        }
        QTest::qWait(2500); // the capture runs up to 2 s behind on this desktop
        clock.restart();
        key();
        if (!QTest::qWaitFor([&] { return !target.text().isEmpty(); }, 10000)) {
            out << "no text arrived\n";
            return 1;
        }
        toText << clock.nsecsElapsed() / 1e6;
        QTest::qWait(300);
    }
    out << "shortcut press -> listening overlay + capture running: median " << median(toListening) << " ms over "
        << rounds << " rounds\n";
    out << "stop press -> text readable in the GTK field (offline): median " << median(toText) << " ms over " << rounds
        << " rounds\n";
    SettingsManager::setShared(nullptr);
    AccessibilityManager::setShared(nullptr);
    return 0;
}
