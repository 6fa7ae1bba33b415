// Prints the share of one core the tavlen binary takes while its overlay shows each card, over a
// window of N seconds (60 unless told) on the test desktop: idle with its main window open, with
// the warning card after a press where no text can be typed (a window holding only a button),
// and with the listening card while a dictation records into a GTK3 field (its recogniser
// process beside it). Then the overlay alone, built in this process as the binary builds it,
// with each card shown for the same window, its frames per second beside it: the processing
// card shows for milliseconds in an offline dictation, so it is measured only here.
// Build in Release; needs the test desktop:
//   scripts/desktop.sh start DIR; source DIR/env
//   build-rel/bench/bench_overlaycpu [--seconds N] [--binary PATH] [--only binary|overlay]
//       [--card warning --card listening ...]
#include "core/settingsmanager.h"
#include "desktop/tavlenbinary.h"
#include "desktop/tavlenprofile.h"
#include "desktop/texttarget.h"
#include "dictation/overlay/overlaymanager.h"
#include "fakes/fakeloginitemservice.h"

#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QQmlExtensionPlugin>
#include <QQuickView>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>
#include <QTimer>
#include <atomic>
#include <optional>
#include <unistd.h>

Q_IMPORT_QML_PLUGIN(Tavlen_DictationPlugin)

namespace
{
QTextStream out(stdout);

// User and system time of a process, all its threads, in seconds; none once it is gone.
std::optional<double> cpuSeconds(qint64 pid)
{
    QFile stat(u"/proc/%1/stat"_qs.arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    const QByteArray line = stat.readAll();
    // "pid (name) state ppid ...": utime and stime are the 14th and 15th fields.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13) {
        return std::nullopt;
    }
    return double(fields.at(11).toLongLong() + fields.at(12).toLongLong()) / double(sysconf(_SC_CLK_TCK));
}

struct Usage {
    double percent = 0;
    std::optional<double> otherPercent; // a second process measured over the same window
};

// Percent of one core each process took over `seconds`, this process's event loop running meanwhile.
std::optional<Usage> measure(qint64 pid, int seconds, qint64 otherPid = 0)
{
    const auto before = cpuSeconds(pid);
    const auto otherBefore = otherPid > 0 ? cpuSeconds(otherPid) : std::nullopt;
    QElapsedTimer clock;
    clock.start();
    // Not QTest::qWait, which wakes every 10 ms: this process may be the one measured.
    QEventLoop loop;
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    loop.exec();
    const auto after = cpuSeconds(pid);
    const auto otherAfter = otherPid > 0 ? cpuSeconds(otherPid) : std::nullopt;
    const double wall = double(clock.nsecsElapsed()) / 1e9;
    if (!before || !after) {
        return std::nullopt;
    }
    Usage usage { 100.0 * (*after - *before) / wall, std::nullopt };
    if (otherBefore && otherAfter) {
        usage.otherPercent = 100.0 * (*otherAfter - *otherBefore) / wall;
    }
    return usage;
}

QString percent(double value)
{
    return QString::number(value, 'f', 1) + u" %"_qs;
}

double loadAverage()
{
    QFile file(u"/proc/loadavg"_qs);
    return file.open(QIODevice::ReadOnly) ? file.readAll().split(' ').value(0).toDouble() : -1;
}

void line(const QString &what, const std::optional<Usage> &usage, const QString &otherName = {})
{
    out << "  " << what.leftJustified(44);
    if (!usage) {
        out << "not measured\n";
    } else {
        out << percent(usage->percent).rightJustified(8);
        if (usage->otherPercent) {
            out << "   " << otherName << " " << percent(*usage->otherPercent);
        }
        out << "   (load " << QString::number(loadAverage(), 'f', 1) << ")\n";
    }
    out.flush();
}

// A GTK3 window holding only a button, which has the keyboard focus: nothing there takes text.
const char *buttonWindowScript = R"(
import sys
import gi
gi.require_version("Gtk", "3.0")
from gi.repository import GLib, Gtk
window = Gtk.Window(title=sys.argv[1])
window.set_default_size(420, 120)
window.move(60, 60)
button = Gtk.Button(label="Nothing to type into")
window.add(button)
window.connect("destroy", Gtk.main_quit)
window.show_all()
button.grab_focus()
GLib.idle_add(lambda: print("ready", flush=True))
Gtk.main()
)";

bool waitForWarning(const RunningTavlen &tavlen, QString *shown)
{
    return DesktopTest::waitFor(
        [&] {
            *shown = tavlen.names();
            return tavlen.overlayVisible() && shown->contains(u"Click in a text field of any app"_qs);
        },
        30000);
}

int measureBinary(const QString &binary, int seconds)
{
    QTemporaryDir config;
    {
        TavlenProfile profile(config.path());
        profile.settings().setOfflineModeEnabled(true);
        // The listening card stays until the second press.
        profile.setRecordingMode(RecordingMode::manualStop);
        profile.skipFirstRun();
        profile.chooseSuperF5();
        if (!profile.save()) {
            out << "the profile could not be written\n";
            return 1;
        }
    }
    QProcessEnvironment env = TavlenBinary::environment(config.path());
    env.insert(u"XDG_CACHE_HOME"_qs, config.filePath(u"cache"_qs));
    env.insert(u"XDG_DATA_HOME"_qs, config.filePath(u"data"_qs));
    RunningTavlen tavlen(env, config.filePath(u"tavlen.log"_qs), binary);
    if (tavlen.waitForMainWindow().isEmpty()) {
        out << "tavlen showed no window\n";
        return 1;
    }
    out << "the tavlen binary (" << binary << "), " << seconds << " s each:\n";
    out.flush();

    // First a dictation: it waits for the speech model, so the later presses find it loaded.
    {
        TextTarget target(TextTarget::Kind::GtkEntry, u"Overlay CPU field"_qs);
        if (!target.focusField() || !tavlen.pressShortcutShowsOverlay(false, {}, 60000)) {
            out << "no listening card after a press in a text field:\n" << tavlen.names() << "\n";
            return 1;
        }
        QTest::qWait(3000); // the capture and the recogniser settle
        line(u"listening card, recording silence"_qs,
            measure(tavlen.pid(), seconds, TavlenBinary::recognizerOf(tavlen.pid())), u"its recogniser"_qs);
        DesktopTest::xdotool({ u"key"_qs, RunningTavlen::shortcut });
        if (!DesktopTest::waitFor(
                [&] {
                    return !tavlen.overlayVisible();
                },
                30000)) {
            out << "the overlay stayed after the stop:\n" << tavlen.names() << "\n";
            return 1;
        }
    }

    QTest::qWait(5000); // the dictation's end has settled
    line(u"idle, main window open"_qs, measure(tavlen.pid(), seconds));

    QProcess buttonWindow;
    const QString title = u"Overlay CPU button"_qs;
    buttonWindow.start(u"/usr/bin/python3"_qs, { u"-c"_qs, QString::fromUtf8(buttonWindowScript), title });
    if (!buttonWindow.waitForStarted() || !buttonWindow.waitForReadyRead(30000)) {
        out << "the button window did not start\n";
        return 1;
    }
    QString window;
    DesktopTest::waitFor(
        [&] {
            window
                = DesktopTest::findWindows({ u"--onlyvisible"_qs, u"--name"_qs, u"^"_qs + title + u"$"_qs }).value(0);
            return !window.isEmpty();
        },
        10000);
    DesktopTest::xdotool({ u"windowactivate"_qs, u"--sync"_qs, window });
    QString shown;
    if (!DesktopTest::xdotool({ u"key"_qs, RunningTavlen::shortcut }) || !waitForWarning(tavlen, &shown)) {
        out << "no warning card after a press on the button window:\n" << shown << "\n";
        return 1;
    }
    QTest::qWait(2000);
    line(u"warning card, waiting for OK"_qs, measure(tavlen.pid(), seconds));
    tavlen.press(u"OK"_qs);
    QTest::qWait(3000);
    line(u"idle again after OK"_qs, measure(tavlen.pid(), qMin(seconds, 20)));
    buttonWindow.terminate();
    buttonWindow.waitForFinished(5000);
    return 0;
}

int measureOverlay(int seconds, const QStringList &only)
{
    QTemporaryDir dir;
    QSettings store(dir.filePath(u"settings.ini"_qs), QSettings::IniFormat);
    FakeLoginItemService loginItems;
    SettingsManager settings(&store, &loginItems);
    settings.setRecordingMode(RecordingMode::manualStop);
    OverlayManager overlay(&settings, OverlayManager::PanelCreation::onWarmUp);
    overlay.warmUp(); // as the binary does at start
    QTest::qWait(2000);
    std::atomic<int> frames = 0;
    QObject::connect(
        overlay.overlayPanel(), &QQuickWindow::frameSwapped, overlay.overlayPanel(),
        [&frames] {
            ++frames;
        },
        Qt::DirectConnection);

    out << "the overlay alone, in this process (" << QCoreApplication::applicationPid() << "), " << seconds
        << " s each:\n";
    const auto card = [&](const QString &what, const std::function<void()> &show) {
        if (!only.isEmpty() && !only.contains(what)) {
            return;
        }
        show();
        QTest::qWait(2000);
        frames = 0;
        const auto usage = measure(QCoreApplication::applicationPid(), seconds);
        const double fps = double(frames) / seconds;
        line(what + u" card (%1 frames/s)"_qs.arg(fps, 0, 'f', 1), usage);
        overlay.hide();
    };
    card(u"no"_qs, [] {});
    card(u"warning"_qs, [&] {
        overlay.showWarning(u"Click in a text field of any app"_qs);
    });
    card(u"listening"_qs, [&] {
        overlay.showListening();
    });
    card(u"offline listening"_qs, [&] {
        settings.setOfflineModeEnabled(true);
        overlay.showListening();
    });
    settings.setOfflineModeEnabled(false);
    card(u"processing"_qs, [&] {
        overlay.showListening();
        overlay.showProcessing();
    });
    return 0;
}
}

int main(int argc, char *argv[])
{
    if (const int code = DesktopTest::requireDesktop(); code != 0) {
        return code;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    // The profile is written by the classes the binary reads it with: keep their logs out.
    QLoggingCategory::setFilterRules(u"tavlen.*.debug=false"_qs);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption secondsOption(
        u"seconds"_qs, u"How long each state is measured."_qs, u"seconds"_qs, u"60"_qs);
    const QCommandLineOption binaryOption(
        u"binary"_qs, u"The tavlen binary."_qs, u"path"_qs, TestPaths::binaryDir() + u"/src/app/tavlen"_qs);
    const QCommandLineOption onlyOption(
        u"only"_qs, u"Measures only the binary or only the overlay in this process."_qs, u"binary|overlay"_qs);
    const QCommandLineOption cardOption(u"card"_qs,
        u"Of the overlay alone, measures only this card (no, warning, listening, offline listening, processing)."_qs,
        u"card"_qs);
    parser.addOptions({ secondsOption, binaryOption, onlyOption, cardOption });
    parser.process(app);
    const int seconds = qMax(1, parser.value(secondsOption).toInt());
    const QString only = parser.value(onlyOption);

    if (only != u"overlay"_qs) {
        if (const int code = measureBinary(parser.value(binaryOption), seconds); code != 0) {
            return code;
        }
    }
    if (only != u"binary"_qs) {
        return measureOverlay(seconds, parser.values(cardOption));
    }
    return 0;
}
