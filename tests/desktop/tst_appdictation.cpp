// Whole dictations through the real tavlen binary, by a pressed and by a held shortcut: its Super+F5
// grab, a GTK3 field with the focus, a sentence into the virtual microphone, PocketSphinx, the
// personal dictionary, and the text inserted over AT-SPI, offline (no backend); the first press
// comes right after the start, and a held press outlasts a remap of its key. Also two dictations
// in a row stopped right as the speech ends, and a press-once dictation longer than its timeout,
// on the direct and on the engine path (two also with no accessibility bus: pasted); a logout
// while the user still dictates; a press where no text can be typed, which closes the microphone
// while the speech model loads; and, on an audio server of the test's own, one killed and started
// again between dictations and mid-dictation, a microphone unplugged mid-dictation with only the
// speaker's monitor left, one that hangs, and one that answers late, also past the sound library's
// 30 s (the record stream it makes late is closed; a press is then told the microphone is not
// answering, and a logout right after a press keeps its bound). And programs built on Chromium
// under names no list holds: two dictations into a page's field, its accessible tree off.
#include "app/tavlenapp.h"
#include "chromiumfield.h"
#include "dictation/modeldownloadmanager.h"
#include "ownaudioserver.h"
#include "stats/statsmanager.h"
#include "tavlenprofile.h"
#include "testpaths.h"
#include "text/dictionarymanager.h"
#include "texttarget.h"
#include "x11keyboard.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScopeGuard>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <optional>

// Holds the desktop's audio server still until resumed or destroyed, as a server slow to
// answer at login would: Tavlen's start-up microphone check waits for it meanwhile.
class AudioServerPause
{
public:
    AudioServerPause()
    {
        QFile file(qEnvironmentVariable("XDG_RUNTIME_DIR") + u"/pulse/pid"_qs);
        if (file.open(QIODevice::ReadOnly)) {
            m_pid = file.readAll().trimmed().toInt();
        }
        if (m_pid <= 0 || ::kill(m_pid, SIGSTOP) != 0) {
            m_pid = 0;
        }
        m_clock.start();
    }
    ~AudioServerPause()
    {
        resume();
    }
    bool isPaused() const
    {
        return m_pid > 0;
    }
    // How long it has been held.
    qint64 elapsedMs() const
    {
        return m_clock.elapsed();
    }
    void resume()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGCONT);
            m_pid = 0;
        }
    }

private:
    pid_t m_pid = 0;
    QElapsedTimer m_clock;
};

class TestAppDictation : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_config;
    std::unique_ptr<RunningTavlen> m_tavlen;

    // What a user would have chosen before: offline, a recording mode, permissions granted, and
    // one dictionary entry; written by the same classes the binary reads them with.
    void prepareSettings(RecordingMode mode)
    {
        TavlenProfile profile(m_config->path());
        profile.settings().setOfflineModeEnabled(true);
        // Stored even where it is the default, as a user's earlier choice is.
        profile.setRecordingMode(mode);
        profile.skipFirstRun();
        DictionaryManager dictionary(&profile.store(), [] {
            return QString();
        });
        dictionary.addEntry(u"report"_qs, u"summary"_qs);
        QVERIFY(profile.save());
    }

    // A Whisper model folder in the profile's Documents folder: the binary then dictates through
    // the engine manager (Whisper cannot record on this processor, the system engine takes over).
    void putModelInProfile()
    {
        const QString documents = m_config->filePath(u"Documents"_qs);
        QFile dirs(m_config->filePath(u"user-dirs.dirs"_qs));
        QVERIFY(dirs.open(QIODevice::WriteOnly));
        dirs.write("XDG_DOCUMENTS_DIR=\"" + QFile::encodeName(documents) + "\"\n");
        dirs.close();
        const QByteArray config = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config->path()));
        const QString folder = ModelDownloadManager::modelFolder(ModelDownloadManager::WhisperModel::lightweight);
        qputenv("XDG_CONFIG_HOME", config);
        QVERIFY2(folder.startsWith(documents), qPrintable(folder));
        QVERIFY(QDir().mkpath(folder));
        QFile model(folder + u"/config.json"_qs);
        QVERIFY(model.open(QIODevice::WriteOnly));
        model.write("{}");
    }

    // How many of the report sentence's key words were recognised.
    static int keyWords(const QStringList &words)
    {
        int found = 0;
        for (const QString &word : { u"weekly"_qs, u"team"_qs, u"friday"_qs }) {
            found += words.contains(word);
        }
        return found;
    }

    // A fresh offline user in that mode, and the binary started and showing its window.
    void startTavlen(RecordingMode mode, const QStringList &extraEnvironment = {})
    {
        m_config = std::make_unique<QTemporaryDir>();
        QVERIFY(m_config->isValid());
        prepareSettings(mode);
        QProcessEnvironment env = TavlenBinary::environment(m_config->path());
        for (const QString &entry : extraEnvironment) {
            env.insert(entry.section(u'=', 0, 0), entry.section(u'=', 1));
        }
        m_tavlen = std::make_unique<RunningTavlen>(env);
        QVERIFY2(!m_tavlen->waitForMainWindow().isEmpty(), "tavlen showed no window");
    }

    // The recogniser process Tavlen runs (its own binary in the recogniser mode), 0 when none.
    qint64 recognizerProcess() const
    {
        return TavlenBinary::recognizerOf(m_tavlen->pid());
    }

    // Bytes a process has read: its model, then the audio Tavlen gives it.
    static qint64 bytesRead(qint64 pid)
    {
        QFile io(u"/proc/%1/io"_qs.arg(pid));
        if (!io.open(QIODevice::ReadOnly)) {
            return -1;
        }
        for (const QByteArray &line : io.readAll().split('\n')) {
            if (line.startsWith("rchar: ")) {
                return line.mid(7).toLongLong();
            }
        }
        return -1;
    }

    // Audio of this many bytes (16 kHz mono 16-bit): this desktop's capture runs up to 2 s
    // behind the speaker.
    static constexpr qint64 captureLag = 2 * 16000 * 2;
    // What a press on an audio server that does not answer is told.
    static inline const QString notAnswering = u"The microphone is not answering. Try again in a moment."_qs;

    static qint64 speechBytes(const QString &fixture)
    {
        return QFileInfo(TestPaths::fixture(u"speech/"_qs + fixture)).size() - 44;
    }

    // A second dictation, after what the field holds, lands there; spoken into `audio` when given.
    void nextDictationLands(TextTarget &target, OwnAudioServer *audio = nullptr)
    {
        const QString firstText = target.text();
        QVERIFY2(m_tavlen->pressShortcutShowsOverlay(),
            qPrintable(u"no listening overlay after the second press; tavlen shows:\n"_qs + m_tavlen->names()));
        QVERIFY2(sayToTheRecognizer(u"fox.wav"_qs, audio), qPrintable(m_tavlen->names()));
        QVERIFY(DesktopTest::xdotool({ u"key"_qs, RunningTavlen::shortcut }));
        QVERIFY2(DesktopTest::waitFor(
                     [&] {
                         return target.text().size() > firstText.size();
                     },
                     20000),
            qPrintable(target.text()));
        QVERIFY2(target.text().startsWith(firstText), qPrintable(target.text()));
        const QStringList next = target.text().mid(firstText.size()).split(u' ', Qt::SkipEmptyParts);
        int found = 0;
        for (const QString &word : { u"quick"_qs, u"brown"_qs, u"fox"_qs, u"lazy"_qs }) {
            found += next.contains(word);
        }
        QVERIFY2(found >= 3, qPrintable(target.text()));
    }

    // The record streams the process `pid` holds on the audio server at `server` (the desktop's
    // when empty), as pactl lists them; -1 when the server does not answer.
    static int recordStreamsOf(qint64 pid, const QString &server = {})
    {
        QStringList arguments;
        if (!server.isEmpty()) {
            arguments << u"-s"_qs << server;
        }
        arguments << u"list"_qs << u"source-outputs"_qs;
        int code = -1;
        const QString listed = DesktopTest::run(u"pactl"_qs, arguments, 5000, &code);
        return code == 0 ? int(listed.count(u"application.process.id = \"%1\""_qs.arg(pid))) : -1;
    }

    // What Tavlen has written to `log` past its first `from` bytes.
    static QByteArray logPast(const QString &log, qint64 from = 0)
    {
        QFile file(log);
        if (!file.open(QIODevice::ReadOnly) || !file.seek(from)) {
            return {};
        }
        return file.readAll();
    }

    // Ends Tavlen as a logout does: done cleanly, and within the quit's bound, past which the
    // session manager ends a program.
    void logOutWithinTheQuitsBound()
    {
        QElapsedTimer sinceLogout;
        sinceLogout.start();
        m_tavlen->process().terminate();
        QVERIFY2(m_tavlen->process().waitForFinished(15000), "tavlen did not end after SIGTERM");
        const qint64 endedAfterMs = sinceLogout.elapsed();
        qInfo("tavlen ended %lld ms after SIGTERM", endedAfterMs);
        QCOMPARE(m_tavlen->process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(m_tavlen->process().exitCode(), 0);
        QVERIFY2(endedAfterMs < TavlenApp::quitLimitMs, qPrintable(QString::number(endedAfterMs)));
    }

    // Bytes of the speech model files the recogniser reads as it loads.
    static qint64 modelBytes()
    {
        qint64 total = 0;
        const QString folder = u"/usr/share/pocketsphinx/model/en-us/"_qs;
        for (const QString &file : { u"en-us.lm.bin"_qs, u"cmudict-en-us.dict"_qs }) {
            total += QFileInfo(folder + file).size();
        }
        return total;
    }

    // Starts Tavlen with `env` (what it writes to standard error into `log`) and stops (SIGSTOP)
    // its recogniser process before it has read its model, as a machine too busy to run it holds
    // it: the model stays loading. That process, or 0.
    qint64 startTavlenWithTheModelStuck(const QProcessEnvironment &env, const QString &log)
    {
        // Caught before its model is read on nearly every start; another start when not.
        for (int attempt = 0; attempt < 5; ++attempt) {
            m_tavlen = std::make_unique<RunningTavlen>(env, log);
            if (!m_tavlen->process().waitForStarted()) {
                return 0;
            }
            qint64 recognizer = 0;
            QDeadlineTimer deadline(60000);
            while ((recognizer = recognizerProcess()) == 0 && !deadline.hasExpired()) {
                QThread::msleep(2);
            }
            if (recognizer > 0 && ::kill(pid_t(recognizer), SIGSTOP) == 0 && bytesRead(recognizer) < modelBytes() / 2) {
                return recognizer;
            }
            ::kill(pid_t(recognizer), SIGCONT);
            m_tavlen.reset();
        }
        return 0;
    }

    // Says a sentence (into `audio` when given, else the desktop's microphone) and returns once
    // the current recogniser process has been given it and the capture's lag after it.
    bool sayToTheRecognizer(const QString &fixture, OwnAudioServer *audio = nullptr)
    {
        const qint64 recognizer = recognizerProcess();
        const qint64 before = bytesRead(recognizer);
        return recognizer > 0 && before >= 0
            && (audio ? audio->say(u"speech/"_qs + fixture) : DesktopTest::playSpeech(fixture))
            && DesktopTest::waitFor(
                [&] {
                    return bytesRead(recognizer) - before >= speechBytes(fixture) + captureLag;
                },
                20000);
    }

    // Focuses `target`'s field, presses the shortcut and plays the report sentence from `player`
    // into the desktop's microphone; returns once the recogniser process (`recognizer`) has been
    // given `bytes` of it, the rest of the sentence still playing.
    void sayReportUntilTheRecognizerHas(TextTarget &target, qint64 bytes, QProcess &player, qint64 &recognizer)
    {
        QVERIFY2(target.focusField(), qPrintable(target.errors()));
        QVERIFY2(m_tavlen->pressShortcutShowsOverlay(), "no overlay after the shortcut");
        recognizer = recognizerProcess();
        QVERIFY2(recognizer > 0, "no recogniser process");
        const qint64 before = bytesRead(recognizer);
        player.start(u"paplay"_qs, { TestPaths::fixture(u"speech/report.wav"_qs) });
        QVERIFY(player.waitForStarted());
        QVERIFY(DesktopTest::waitFor(
            [&] {
                return bytesRead(recognizer) - before >= bytes;
            },
            20000));
    }

    // The report sentence lands whole after a recogniser died or hung: its key words and its first
    // words (said before), and, as nothing was lost, nothing is reported.
    void wholeSentenceLanded(TextTarget &target, const QElapsedTimer &sinceTheStop, int timeoutMs)
    {
        QVERIFY2(DesktopTest::waitFor(
                     [&] {
                         return !target.text().isEmpty();
                     },
                     timeoutMs),
            qPrintable(u"nothing inserted; tavlen shows:\n"_qs + m_tavlen->names()));
        qInfo("stop to text: %lld ms", sinceTheStop.elapsed());
        const QStringList words = target.text().split(u' ', Qt::SkipEmptyParts);
        QVERIFY2(keyWords(words) >= 2, qPrintable(target.text()));
        QVERIFY2(words.contains(u"please"_qs) || words.contains(u"send"_qs), qPrintable(target.text()));
        QVERIFY2(!m_tavlen->names().contains(u"Transcription failed"_qs), qPrintable(m_tavlen->names()));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QCOMPARE(DesktopTest::requireDictationPeers(), 0);
    }

    void cleanup()
    {
        // A failed hold-to-speak row must not leave the key down for the next one.
        DesktopTest::run(u"xdotool"_qs, { u"keyup"_qs, u"super+F5"_qs });
        if (m_tavlen) {
            m_tavlen->stop();
        }
        m_tavlen.reset();
        m_config.reset();
    }

    void dictationReachesTheField_data()
    {
        QTest::addColumn<RecordingMode>("mode");
        QTest::addColumn<bool>("slowAudioServer");
        QTest::newRow("manual stop") << RecordingMode::manualStop << false;
        QTest::newRow("hold to speak") << RecordingMode::holdToSpeak << false;
        // The press comes while the start-up check still waits for the microphone.
        QTest::newRow("manual stop, audio server slow at start") << RecordingMode::manualStop << true;
    }
    void dictationReachesTheField()
    {
        QFETCH(RecordingMode, mode);
        QFETCH(bool, slowAudioServer);
        const bool hold = mode == RecordingMode::holdToSpeak;
        // A fresh user per row: its statistics hold this dictation only.
        m_config = std::make_unique<QTemporaryDir>();
        QVERIFY(m_config->isValid());
        prepareSettings(mode);
        // The application is open before Tavlen starts: the user dictates right after the start,
        // while Tavlen may still be loading its speech model.
        TextTarget target(TextTarget::Kind::GtkEntry, u"Tavlen dictation target"_qs);
        QVERIFY2(target.waitUntilShown() != 0, qPrintable(target.errors()));
        std::optional<AudioServerPause> pause;
        if (slowAudioServer) {
            pause.emplace();
            QVERIFY2(pause->isPaused(), "the audio server's process was not found");
        }
        m_tavlen = std::make_unique<RunningTavlen>(TavlenBinary::environment(m_config->path()));
        QVERIFY2(!m_tavlen->waitForMainWindow().isEmpty(), "tavlen showed no window");

        QVERIFY2(target.focusField(), qPrintable(target.errors()));

        if (pause && pause->elapsedMs() > 2500) {
            // Tavlen's connection attempt gives up after 3 s: the check would rightly fail.
            QSKIP("the desktop is too slow to press while the audio server is held");
        }
        QVERIFY2(m_tavlen->pressShortcutShowsOverlay(hold,
                     [&pause] {
                         if (pause) {
                             pause->resume();
                         }
                     }),
            "no overlay after the shortcut");
        QTest::qWait(300); // the capture reaches its active state

        QVERIFY(DesktopTest::playSpeech(u"report.wav"_qs));
        // The capture on this desktop lags up to 2 s behind the speaker.
        QTest::qWait(3000);
        QVERIFY(DesktopTest::xdotool({ hold ? u"keyup"_qs : u"key"_qs, u"super+F5"_qs }));

        const bool inserted = DesktopTest::waitFor(
            [&] {
                return !target.text().isEmpty();
            },
            15000);
        QVERIFY2(inserted, qPrintable(u"nothing inserted; tavlen shows:\n"_qs + m_tavlen->names()));
        QTest::qWait(500); // a second insertion would show now
        const QString text = target.text();
        QVERIFY2(text.endsWith(u' ') && !text.endsWith(u"  "_qs), qPrintable(text));
        const QStringList words = text.split(u' ', Qt::SkipEmptyParts);
        QVERIFY2(words.count(u"summary"_qs) == 1 && !words.contains(u"report"_qs), qPrintable(text));
        QVERIFY2(keyWords(words) >= 2, qPrintable(text));
        // Written over AT-SPI without libatspi in the process: its sources would run wherever the
        // default GLib context is iterated, and Qt's GUI thread iterates it.
        QFile maps(u"/proc/%1/maps"_qs.arg(m_tavlen->pid()));
        QVERIFY(maps.open(QIODevice::ReadOnly));
        const QByteArray mapped = maps.readAll();
        QVERIFY(mapped.contains("libQt6DBus"));
        QVERIFY2(!mapped.contains("libatspi"), "libatspi is loaded into tavlen");

        // The overlay goes away, and Tavlen keeps running until the user ends it.
        QVERIFY(DesktopTest::waitFor(
            [this] {
                return !m_tavlen->overlayVisible();
            },
            5000));
        QCOMPARE(m_tavlen->process().state(), QProcess::Running);
        QVERIFY(m_tavlen->stop());
        QCOMPARE(m_tavlen->process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(m_tavlen->process().exitCode(), 0);

        // The dictated words were counted in the binary's own statistics, and kept on disk.
        QSettings store(TavlenBinary::settingsFile(m_config->path()), QSettings::IniFormat);
        const StatsManager stats(&store);
        QCOMPARE(stats.totalWordsEnhanced(), qint64(words.size()));
    }

    // Hold to speak: F5 moves to another key (xmodmap) while Super+F5 is held and the user speaks
    // on. The recording goes on to the key's real release, and both sentences land.
    void remapWhileHeldKeepsRecording()
    {
        QTemporaryDir keymapDir;
        const X11Keyboard::KeymapKeeper keymap(keymapDir.filePath(u"keymap.xkb"_qs));
        QVERIFY(keymap.saved());
        XcbConnection probe;
        QVERIFY(probe.isValid() && probe.hasXTest());
        const uint8_t super = X11Keyboard::keycodeOf(probe, 0xffeb);
        const uint8_t f5 = X11Keyboard::keycodeOf(probe, 0xffc2);
        QVERIFY(super != 0 && f5 != 0);
        startTavlen(RecordingMode::holdToSpeak);
        if (QTest::currentTestFailed()) {
            return;
        }
        TextTarget target(TextTarget::Kind::GtkEntry, u"Tavlen remap while held"_qs);
        QVERIFY2(target.focusField(), qPrintable(target.errors()));
        QVERIFY2(m_tavlen->pressShortcutShowsOverlay(true), "no overlay after the shortcut");
        QVERIFY(sayToTheRecognizer(u"report.wav"_qs));

        int exitCode = -1;
        DesktopTest::run(u"xmodmap"_qs, { u"-e"_qs, u"keysym F5 = NoSymbol"_qs, u"-e"_qs, u"keycode 154 = F5"_qs },
            10000, &exitCode);
        QCOMPARE(exitCode, 0);
        const uint8_t movedTo = X11Keyboard::keycodeOf(probe, 0xffc2);
        QVERIFY(movedTo != 0 && movedTo != f5);
        // Tavlen has read the new map once it holds the key F5 moved to.
        QVERIFY(DesktopTest::waitFor(
            [&] {
                return X11Keyboard::grabbedElsewhere(probe, movedTo, XCB_MOD_MASK_4);
            },
            10000));
        QVERIFY2(sayToTheRecognizer(u"fox.wav"_qs), "the recording ended at the remap");
        QVERIFY2(target.text().isEmpty(), qPrintable(target.text()));

        // The key the user holds comes up where it was pressed.
        X11Keyboard::sendKey(probe, XCB_KEY_RELEASE, f5);
        X11Keyboard::sendKey(probe, XCB_KEY_RELEASE, super);
        QVERIFY2(DesktopTest::waitFor(
                     [&] {
                         return !target.text().isEmpty();
                     },
                     20000),
            qPrintable(u"nothing inserted; tavlen shows:\n"_qs + m_tavlen->names()));
        QTest::qWait(500); // a second insertion would show now
        const QStringList words = target.text().split(u' ', Qt::SkipEmptyParts);
        QVERIFY2(keyWords(words) >= 2, qPrintable(target.text()));
        int found = 0;
        for (const QString &word : { u"quick"_qs, u"brown"_qs, u"fox"_qs, u"lazy"_qs }) {
            found += words.contains(word);
        }
        QVERIFY2(found >= 3, qPrintable(target.text()));
    }

    // A logout (SIGTERM) while the user is still dictating: the dictation stops as if the user
    // had stopped it, the words land in the field, and Tavlen ends cleanly.
    void logoutWhileRecordingKeepsTheWords()
    {
        startTavlen(RecordingMode::manualStop);
        if (QTest::currentTestFailed()) {
            return;
        }
        TextTarget target(TextTarget::Kind::GtkEntry, u"Tavlen logout while recording"_qs);
        QVERIFY2(target.focusField(), qPrintable(target.errors()));

        QVERIFY2(m_tavlen->pressShortcutShowsOverlay(), "no overlay after the shortcut");
        QTest::qWait(300); // the capture reaches its active state
        QVERIFY(DesktopTest::playSpeech(u"report.wav"_qs));
        QTest::qWait(3000); // the capture on this desktop lags up to 2 s behind the speaker
        QVERIFY2(target.text().isEmpty(), qPrintable(target.text()));
        m_tavlen->process().terminate();
        QVERIFY2(m_tavlen->process().waitForFinished(15000), "tavlen did not end after SIGTERM");
        QCOMPARE(m_tavlen->process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(m_tavlen->process().exitCode(), 0);
        QVERIFY2(DesktopTest::waitFor(
                     [&] {
                         return !target.text().isEmpty();
                     },
                     3000),
            "nothing reached the field");
        const QString text = target.text();
        const QStringList words = text.split(u' ', Qt::SkipEmptyParts);
        QVERIFY2(keyWords(words) >= 2, qPrintable(text));
    }

    // The recogniser process dies while the user dictates, as it does when the speech library's
    // check fails (abort) or the system kills it, or hangs (stopped, never resumed): Tavlen keeps
    // running, a new recogniser takes the kept audio, the whole sentence lands, and so does the
    // next dictation.
    void recognizerDeathKeepsTheWords_data()
    {
        QTest::addColumn<int>("signal");
        QTest::addColumn<bool>("midSentence");
        QTest::newRow("killed after the sentence, before the stop") << int(SIGKILL) << false;
        QTest::newRow("aborted after the sentence, before the stop") << int(SIGABRT) << false;
        QTest::newRow("killed in the middle of the sentence") << int(SIGKILL) << true;
        QTest::newRow("stopped after the sentence, before the stop") << int(SIGSTOP) << false;
        QTest::newRow("stopped in the middle of the sentence") << int(SIGSTOP) << true;
    }
    void recognizerDeathKeepsTheWords()
    {
        QFETCH(int, signal);
        QFETCH(bool, midSentence);
        startTavlen(RecordingMode::manualStop);
        if (QTest::currentTestFailed()) {
            return;
        }
        TextTarget target(TextTarget::Kind::GtkEntry, u"Tavlen recogniser death"_qs);
        // Killed once it has been given part of the sentence, or all of it.
        const qint64 killAt
            = midSentence ? speechBytes(u"report.wav"_qs) * 6 / 10 : speechBytes(u"report.wav"_qs) + captureLag;
        QProcess player;
        qint64 first = 0;
        sayReportUntilTheRecognizerHas(target, killAt, player, first);
        if (QTest::currentTestFailed()) {
            return;
        }
        QCOMPARE(::kill(pid_t(first), signal), 0);
        QVERIFY(DesktopTest::waitFor(
            [&] {
                return player.state() == QProcess::NotRunning;
            },
            20000));
        if (midSentence) {
            // The rest of the sentence goes to the process that took over.
            qint64 second = 0;
            QVERIFY(DesktopTest::waitFor(
                [&] {
                    second = recognizerProcess();
                    return second > 0 && second != first;
                },
                20000));
            const qint64 after = bytesRead(second);
            QVERIFY(DesktopTest::waitFor(
                [&] {
                    return bytesRead(second) - after >= captureLag;
                },
                20000));
        }
        QVERIFY(DesktopTest::xdotool({ u"key"_qs, RunningTavlen::shortcut }));
        QElapsedTimer sinceTheStop;
        sinceTheStop.start();
        wholeSentenceLanded(target, sinceTheStop, 20000);
        if (QTest::currentTestFailed()) {
            return;
        }
        QCOMPARE(m_tavlen->process().state(), QProcess::Running);
        QVERIFY(recognizerProcess() != first);

        nextDictationLands(target);
    }

    // The recogniser process ends in the middle of a sentence and its replacement cannot load at
    // once: held before its load for longer than the stop's bound on silence (a slow or swapping
    // machine), or killed as it appears. A replacement loading within its own bound is the
    // recogniser still at work, and one that died before its model was in never had the audio: the
    // whole sentence lands, no failure is told, and the next dictation lands.
    void replacementHeldOrEndedBeforeItLoadsKeepsTheWords_data()
    {
        QTest::addColumn<int>("signal");
        QTest::addColumn<bool>("holdReplacement"); // else it is killed
        QTest::newRow("stopped mid-sentence, its replacement held past the stop's bound before it loads")
            << int(SIGSTOP) << true;
        QTest::newRow("killed mid-sentence, its replacement killed as it appears") << int(SIGKILL) << false;
    }
    void replacementHeldOrEndedBeforeItLoadsKeepsTheWords()
    {
        QFETCH(int, signal);
        QFETCH(bool, holdReplacement);
        startTavlen(RecordingMode::manualStop);
        if (QTest::currentTestFailed()) {
            return;
        }
        TextTarget target(TextTarget::Kind::GtkEntry, u"Tavlen recogniser replacement"_qs);
        QProcess player;
        qint64 first = 0;
        sayReportUntilTheRecognizerHas(target, speechBytes(u"report.wav"_qs) * 6 / 10, player, first);
        if (QTest::currentTestFailed()) {
            return;
        }
        QCOMPARE(::kill(pid_t(first), signal), 0);
        const auto sentenceSaid = [&player] {
            return DesktopTest::waitFor(
                [&] {
                    return player.state() == QProcess::NotRunning;
                },
                20000);
        };
        QElapsedTimer sinceTheStop;
        if (holdReplacement) {
            // The stop comes while the stopped process is not yet found out.
            QVERIFY(sentenceSaid());
            QVERIFY(DesktopTest::xdotool({ u"key"_qs, RunningTavlen::shortcut }));
            sinceTheStop.start();
        }
        // Caught as it appears, long before its model is in.
        qint64 replacement = 0;
        QVERIFY(QTest::qWaitFor(
            [&] {
                replacement = recognizerProcess();
                return replacement > 0 && replacement != first;
            },
            30000));
        QCOMPARE(::kill(pid_t(replacement), holdReplacement ? SIGSTOP : SIGKILL), 0);
        auto resume = qScopeGuard([replacement] {
            ::kill(pid_t(replacement), SIGCONT);
        });
        if (holdReplacement) {
            // Held until past the 15 s the stop waits on a recogniser that shows no progress.
            QTest::qWait(int(std::max<qint64>(0, 16000 - sinceTheStop.elapsed())));
            resume.dismiss();
            QCOMPARE(::kill(pid_t(replacement), SIGCONT), 0);
        } else {
            // The stop once the sentence is said and the process after it is up.
            QVERIFY(sentenceSaid());
            QVERIFY(DesktopTest::waitFor(
                [&] {
                    const qint64 next = recognizerProcess();
                    return next > 0 && next != replacement;
                },
                30000));
            QVERIFY(DesktopTest::xdotool({ u"key"_qs, RunningTavlen::shortcut }));
            sinceTheStop.start();
        }
        // A load took 13 s with every core busy.
        wholeSentenceLanded(target, sinceTheStop, 60000);
        if (QTest::currentTestFailed()) {
            return;
        }
        nextDictationLands(target);
    }

    // The recogniser stops in the middle of a sentence and every replacement hangs in its load
    // (each stopped as it appears, as a machine out of memory holds it): the stop waits for one
    // replacement's load, not load after load. Then the text up to where the recogniser got lands,
    // the user is told how much of the recording is missing, and the log says how long the stop
    // waited. Loads are given up on after 15 s here (the product's bound is 30 s).
    void everyReplacementStuckInItsLoadEndsTheStop()
    {
        m_config = std::make_unique<QTemporaryDir>();
        QVERIFY(m_config->isValid());
        prepareSettings(RecordingMode::manualStop);
        QProcessEnvironment env = TavlenBinary::environment(m_config->path());
        env.insert(u"TAVLEN_TEST_RECOGNIZER_LOAD_BOUND_MS"_qs,
            qEnvironmentVariable("TAVLEN_TEST_RECOGNIZER_LOAD_BOUND_MS", u"15000"_qs));
        const QString log = m_config->filePath(u"tavlen.log"_qs);
        m_tavlen = std::make_unique<RunningTavlen>(env, log);
        QVERIFY2(!m_tavlen->waitForMainWindow().isEmpty(), "tavlen showed no window");
        TextTarget target(TextTarget::Kind::GtkEntry, u"Tavlen every replacement stuck"_qs);
        QProcess player;
        qint64 first = 0;
        sayReportUntilTheRecognizerHas(target, speechBytes(u"report.wav"_qs) * 6 / 10, player, first);
        if (QTest::currentTestFailed()) {
            return;
        }
        QList<qint64> stopped { first };
        const auto resumeAll = [&stopped] {
            for (const qint64 pid : stopped) {
                ::kill(pid_t(pid), SIGCONT);
            }
        };
        auto resume = qScopeGuard(resumeAll);
        QCOMPARE(::kill(pid_t(first), SIGSTOP), 0);
        // Each new process is stopped as it appears, long before its model is in.
        const auto stopNewReplacement = [&] {
            const qint64 now = recognizerProcess();
            if (now > 0 && !stopped.contains(now) && ::kill(pid_t(now), SIGSTOP) == 0) {
                stopped.append(now);
            }
        };
        QVERIFY(QTest::qWaitFor(
            [&] {
                stopNewReplacement();
                return player.state() == QProcess::NotRunning;
            },
            20000));
        QVERIFY(DesktopTest::xdotool({ u"key"_qs, RunningTavlen::shortcut }));
        QElapsedTimer sinceTheStop;
        sinceTheStop.start();
        // Without the bound on the stop's wait: 5 loads and their back-off, over 90 s.
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         stopNewReplacement();
                         return !target.text().isEmpty();
                     },
                     180000),
            qPrintable(u"nothing inserted; tavlen shows:\n"_qs + m_tavlen->names()));
        qInfo("stop to text: %lld ms, %lld replacements stopped as they appeared; the field holds \"%s\"",
            sinceTheStop.elapsed(), qint64(stopped.size() - 1), qPrintable(target.text()));
        // The one still loading goes on to load for the next dictation.
        resume.dismiss();
        resumeAll();
        // One load waited for: its successors' loads are silence, and the stop gives up before a
        // fourth replacement starts.
        QVERIFY2(stopped.size() - 1 <= 3, qPrintable(QString::number(stopped.size() - 1)));
        const QStringList words = target.text().split(u' ', Qt::SkipEmptyParts);
        QVERIFY2(words.contains(u"please"_qs) || words.contains(u"send"_qs), qPrintable(target.text()));
        const QString told = u"Transcription failed: The speech recognizer stopped answering. The last "_qs;
        QVERIFY2(DesktopTest::waitFor(
                     [&] {
                         const QString names = m_tavlen->names();
                         return names.contains(told) && names.contains(u"missing from the text."_qs);
                     },
                     10000),
            qPrintable(m_tavlen->names()));
        QFile written(log);
        QVERIFY(written.open(QIODevice::ReadOnly));
        const QString logged = QString::fromUtf8(written.readAll());
        QVERIFY2(logged.contains(u"; the stop waited "_qs), qPrintable(logged));
        qInfo("%s", qPrintable(logged.split(u'\n').filter(u"the stop waited"_qs).join(u'\n')));

        QVERIFY(m_tavlen->press(u"OK"_qs)); // the user reads the notice and closes it
        nextDictationLands(target);
    }

    // The recogniser dies again on the audio it was given again (a test hook aborts it once it has
    // worked through the first dictation's first 3 s of audio, the first time and on the replay): the user is
    // told, Tavlen keeps running, and the next dictation lands.
    void recognizerDyingTwiceOnTheSameAudioTellsTheUser()
    {
        startTavlen(RecordingMode::manualStop, { u"TAVLEN_TEST_RECOGNIZER_ABORT_AT=1:96000"_qs });
        if (QTest::currentTestFailed()) {
            return;
        }
        TextTarget target(TextTarget::Kind::GtkEntry, u"Tavlen recogniser dies twice"_qs);
        QVERIFY2(target.focusField(), qPrintable(target.errors()));
        QVERIFY2(m_tavlen->pressShortcutShowsOverlay(), "no overlay after the shortcut");
        QVERIFY(DesktopTest::playSpeech(u"report.wav"_qs));
        const QString told = u"Transcription failed: The speech recognizer stopped twice on this recording"_qs;
        QVERIFY2(DesktopTest::waitFor(
                     [&] {
                         return m_tavlen->names().contains(told);
                     },
                     30000),
            qPrintable(m_tavlen->names()));
        QCOMPARE(m_tavlen->process().state(), QProcess::Running);

        QVERIFY(m_tavlen->press(u"OK"_qs)); // the user reads the notice and closes it
        nextDictationLands(target);
    }

    // A logout (SIGTERM) while the user dictates and the recogniser cannot answer: stopped
    // (SIGSTOP) after the sentence, or killed 50 ms before the logout, so that its replacement is
    // still loading when the quit begins. The quit does not wait past its bound for the
    // recogniser: the words recognised so far land, and Tavlen ends cleanly within the bound.
    void logoutWhileTheRecognizerCannotAnswerKeepsTheWords_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("recogniser stopped after the sentence") << int(SIGSTOP);
        QTest::newRow("recogniser killed after the sentence, the logout 50 ms later") << int(SIGKILL);
    }
    void logoutWhileTheRecognizerCannotAnswerKeepsTheWords()
    {
        QFETCH(int, signal);
        startTavlen(RecordingMode::manualStop);
        if (QTest::currentTestFailed()) {
            return;
        }
        TextTarget target(TextTarget::Kind::GtkEntry, u"Tavlen logout, recogniser stuck"_qs);
        QVERIFY2(target.focusField(), qPrintable(target.errors()));
        QVERIFY2(m_tavlen->pressShortcutShowsOverlay(), "no overlay after the shortcut");
        const qint64 recognizer = recognizerProcess();
        QVERIFY(sayToTheRecognizer(u"report.wav"_qs));
        // Two seconds more of the microphone's silence: the decoder has caught up with the sentence.
        const qint64 read = bytesRead(recognizer);
        QVERIFY(DesktopTest::waitFor(
            [&] {
                return bytesRead(recognizer) - read >= captureLag;
            },
            20000));
        QCOMPARE(::kill(pid_t(recognizer), signal), 0);
        if (signal == SIGKILL) {
            QTest::qWait(50);
        }
        logOutWithinTheQuitsBound();
        if (QTest::currentTestFailed()) {
            return;
        }
        QVERIFY2(DesktopTest::waitFor(
                     [&] {
                         return !target.text().isEmpty();
                     },
                     3000),
            "nothing reached the field");
        const QStringList words = target.text().split(u' ', Qt::SkipEmptyParts);
        QVERIFY2(keyWords(words) >= 2, qPrintable(target.text()));
    }

    // Quitting while a dictation's context detection still waits for a browser's address: the
    // quit waits for the detection (at most its 2 s time-out) and ends cleanly; a detection
    // that outlived the services it uses would show in this ASan build's exit code.
    void quitDuringContextDetection()
    {
        startTavlen(RecordingMode::manualStop);
        if (QTest::currentTestFailed()) {
            return;
        }

        QProcess browser;
        browser.start(u"/usr/bin/python3"_qs,
            { TestPaths::fixture(u"targets/frozen_browser.py"_qs), u"Tavlen frozen browser"_qs, u"1.5"_qs });
        QVERIFY(browser.waitForStarted());
        QVERIFY(DesktopTest::waitFor(
            [&] {
                return browser.readAllStandardOutput().contains("ready");
            },
            10000));
        const QString window = DesktopTest::findWindows({ u"--name"_qs, u"^Tavlen frozen browser$"_qs }).value(0);
        QVERIFY(!window.isEmpty());
        QVERIFY(DesktopTest::xdotool({ u"windowactivate"_qs, u"--sync"_qs, window }));

        // A browser counts as a text field: the dictation starts, and its context detection reads
        // the address, which is then kept for 5 s.
        QVERIFY2(m_tavlen->pressShortcutShowsOverlay(), "no overlay after the shortcut");
        QVERIFY(DesktopTest::xdotool({ u"key"_qs, u"super+F5"_qs }));
        QTest::qWait(5500);
        // Now the browser is busy for 1.5 s: the next detection waits for the address, and gets it
        // after the quit has begun. The detector must outlive that detection.
        ::kill(pid_t(browser.processId()), SIGUSR1);
        QVERIFY(DesktopTest::xdotool({ u"key"_qs, u"super+F5"_qs }));
        QVERIFY(DesktopTest::waitFor(
            [&] {
                return m_tavlen->overlayVisible();
            },
            1000));
        const bool stopped = m_tavlen->stop();
        browser.kill();
        browser.waitForFinished(2000);
        QVERIFY(stopped);
        QCOMPARE(m_tavlen->process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(m_tavlen->process().exitCode(), 0);
    }

    // Press once, 3 s timeout, a 6 s sentence: the timeout counts silence, so every word lands,
    // on the engine path too (there a timeout counted from the press cut the sentence in half).
    void pressOnceKeepsASentenceLongerThanTheTimeout_data()
    {
        QTest::addColumn<bool>("enginePath");
        QTest::newRow("direct path") << false;
        QTest::newRow("engine path, model folder present") << true;
    }
    void pressOnceKeepsASentenceLongerThanTheTimeout()
    {
        QFETCH(bool, enginePath);
        m_config = std::make_unique<QTemporaryDir>();
        QVERIFY(m_config->isValid());
        prepareSettings(RecordingMode::pressOnceWithTimeout);
        {
            TavlenProfile(m_config->path()).settings().setAutoStopTimeout(3.0);
        }
        if (enginePath) {
            putModelInProfile();
        }
        QProcessEnvironment env = TavlenBinary::environment(m_config->path());
        env.insert(u"XDG_DATA_HOME"_qs, m_config->filePath(u"data"_qs));
        env.insert(u"QT_LOGGING_RULES"_qs, u"tavlen.dictation.debug=true"_qs);
        const QString log = m_config->filePath(u"tavlen.log"_qs);
        m_tavlen = std::make_unique<RunningTavlen>(env, log);
        QVERIFY2(!m_tavlen->waitForMainWindow().isEmpty(), "tavlen showed no window");

        TextTarget target(TextTarget::Kind::GtkEntry,
            u"Tavlen long sentence, "_qs + (enginePath ? u"engine path"_qs : u"direct path"_qs));
        QVERIFY2(target.focusField(), qPrintable(target.errors()));
        if (enginePath) {
            QTest::qWait(3000); // the start-up preload of the Whisper model has ended
        }

        QVERIFY2(m_tavlen->pressShortcutShowsOverlay(), "no overlay after the shortcut");
        QVERIFY(DesktopTest::playSpeech(u"invoice.wav"_qs));
        // No second press: the timeout ends the dictation once the speech has ended.
        QVERIFY2(DesktopTest::waitFor(
                     [&] {
                         return !target.text().isEmpty() && !m_tavlen->overlayVisible();
                     },
                     30000),
            qPrintable(u"the field holds \""_qs + target.text() + u"\"; tavlen shows:\n"_qs + m_tavlen->names()));
        QTest::qWait(500); // a second insertion would show now
        const QString text = target.text();
        const QStringList words = text.split(u' ', Qt::SkipEmptyParts);
        // The first words, and the last ones, spoken well past the timeout after the press.
        for (const QString &word : { u"total"_qs, u"office"_qs, u"month"_qs }) {
            QVERIFY2(words.contains(word), qPrintable(text));
        }
        QVERIFY(m_tavlen->stop());
        QCOMPARE(m_tavlen->process().exitCode(), 0);

        QFile logFile(log);
        QVERIFY(logFile.open(QIODevice::ReadOnly));
        const QString written = QString::fromUtf8(logFile.readAll());
        QCOMPARE(written.count(enginePath ? u"records through the engine manager"_qs : u"records directly"_qs), 1);
    }

    // The audio server killed and started again (after a crash, an upgrade, the user restarting
    // it) between dictations or while the user dictates. Killed mid-dictation, the words recognised
    // so far land in the field and the overlay says the microphone stopped, instead of listening
    // on. Either way the first press after the restart records on the new server.
    void audioServerKilledAndStartedAgain_data()
    {
        QTest::addColumn<bool>("duringDictation");
        QTest::newRow("between dictations") << false;
        QTest::newRow("during a dictation: the words so far land, the user is told") << true;
    }
    void audioServerKilledAndStartedAgain()
    {
        QFETCH(bool, duringDictation);
        m_config = std::make_unique<QTemporaryDir>();
        QVERIFY(m_config->isValid());
        prepareSettings(RecordingMode::manualStop);
        OwnAudioServer audio;
        QVERIFY2(audio.start(), "the test's own audio server did not start");
        QProcessEnvironment env = TavlenBinary::environment(m_config->path());
        env.insert(u"PULSE_SERVER"_qs, audio.address());
        m_tavlen = std::make_unique<RunningTavlen>(env);
        QVERIFY2(!m_tavlen->waitForMainWindow().isEmpty(), "tavlen showed no window");

        TextTarget target(TextTarget::Kind::GtkEntry, u"Tavlen audio server restarted"_qs);
        QVERIFY2(target.focusField(), qPrintable(target.errors()));

        QVERIFY2(m_tavlen->pressShortcutShowsOverlay(), "no overlay after the shortcut");
        QVERIFY2(sayToTheRecognizer(u"report.wav"_qs, &audio), qPrintable(m_tavlen->names()));
        if (duringDictation) {
            audio.kill();
        } else {
            QVERIFY(DesktopTest::xdotool({ u"key"_qs, RunningTavlen::shortcut }));
        }

        const bool inserted = DesktopTest::waitFor(
            [&] {
                return !target.text().isEmpty();
            },
            15000);
        QVERIFY2(inserted, qPrintable(u"nothing inserted; tavlen shows:\n"_qs + m_tavlen->names()));
        const QStringList words = target.text().split(u' ', Qt::SkipEmptyParts);
        QVERIFY2(keyWords(words) >= 2, qPrintable(target.text()));
        if (duringDictation) {
            QString shown;
            QVERIFY2(DesktopTest::waitFor(
                         [&] {
                             shown = m_tavlen->names();
                             return shown.contains(u"Recording failed: The microphone stopped working."_qs);
                         },
                         5000),
                qPrintable(shown));
            QVERIFY(m_tavlen->press(u"OK"_qs));
        } else {
            QVERIFY(DesktopTest::waitFor(
                [this] {
                    return !m_tavlen->overlayVisible();
                },
                10000));
            audio.kill();
        }
        QVERIFY2(audio.start(), "the test's own audio server did not start again");

        nextDictationLands(target, &audio);
        QVERIFY2(!m_tavlen->names().contains(u"Audio engine error"_qs), qPrintable(m_tavlen->names()));
        QVERIFY(m_tavlen->stop());
        QCOMPARE(m_tavlen->process().exitCode(), 0);
    }

    // The microphone goes mid-dictation (a headset unplugged) and leaves only the speaker's monitor,
    // where the audio server moves the record stream; the speaker then plays a second sentence. The
    // words said before land, the user is told the microphone stopped, nothing the speaker played
    // is typed, and no record stream stays.
    void microphoneUnpluggedMidDictationTypesNothingTheSpeakerPlays()
    {
        OwnAudioServer audio;
        QVERIFY2(audio.start(), "the test's own audio server did not start");
        startTavlen(RecordingMode::manualStop, { u"PULSE_SERVER="_qs + audio.address() });
        if (QTest::currentTestFailed()) {
            return;
        }
        TextTarget target(TextTarget::Kind::GtkEntry, u"Tavlen microphone unplugged"_qs);
        QVERIFY2(target.focusField(), qPrintable(target.errors()));

        QVERIFY2(m_tavlen->pressShortcutShowsOverlay(), "no overlay after the shortcut");
        QVERIFY2(sayToTheRecognizer(u"report.wav"_qs, &audio), qPrintable(m_tavlen->names()));
        int code = -1;
        DesktopTest::run(
            u"pactl"_qs, { u"-s"_qs, audio.address(), u"unload-module"_qs, u"module-remap-source"_qs }, 5000, &code);
        QCOMPARE(code, 0);
        QVERIFY(audio.say(u"speech/fox.wav"_qs));

        QString shown;
        QVERIFY2(DesktopTest::waitFor(
                     [&] {
                         shown = m_tavlen->names();
                         return !target.text().isEmpty()
                             && shown.contains(u"Recording failed: The microphone stopped working."_qs);
                     },
                     15000),
            qPrintable(u"the field holds \"%1\"; tavlen shows:\n%2"_qs.arg(target.text(), shown)));
        const QStringList words = target.text().split(u' ', Qt::SkipEmptyParts);
        QVERIFY2(keyWords(words) >= 2, qPrintable(target.text()));
        for (const QString &played : { u"quick"_qs, u"brown"_qs, u"fox"_qs, u"lazy"_qs, u"dog"_qs }) {
            QVERIFY2(!words.contains(played), qPrintable(target.text()));
        }
        QCOMPARE(recordStreamsOf(m_tavlen->pid(), audio.address()), 0);
        QVERIFY(m_tavlen->press(u"OK"_qs));
        QVERIFY(m_tavlen->stop());
        QCOMPARE(m_tavlen->process().exitCode(), 0);
    }

    // An audio server that takes Tavlen's connection and then hangs (stopped): a press tells
    // the user the microphone is not answering, and quitting does not wait for the server.
    void pressWhileTheAudioServerHangsWarnsAndQuitReturns()
    {
        m_config = std::make_unique<QTemporaryDir>();
        QVERIFY(m_config->isValid());
        prepareSettings(RecordingMode::manualStop);
        OwnAudioServer audio;
        QVERIFY2(audio.start(), "the test's own audio server did not start");
        StoppingProxy proxy(audio.socketPath(), audio.pid());
        QVERIFY(proxy.listen(m_config->filePath(u"proxy"_qs)));
        QProcessEnvironment env = TavlenBinary::environment(m_config->path());
        env.insert(u"PULSE_SERVER"_qs, u"unix:"_qs + proxy.path());
        m_tavlen = std::make_unique<RunningTavlen>(env);
        QVERIFY2(!m_tavlen->waitForMainWindow().isEmpty(), "tavlen showed no window");
        QVERIFY(DesktopTest::waitFor(
            [&] {
                return proxy.stopped();
            },
            10000));

        QVERIFY2(m_tavlen->pressShortcutShowsOverlay(false, {}, 10000, {}), "the press was swallowed");
        QString shown;
        // A press at start-up waits on the permission check, and on the one the permission screen
        // starts as it appears: two 3 s connection time-outs (5.2 s after the press, idle), within
        // the press's own 10 s bound.
        QVERIFY2(DesktopTest::waitFor(
                     [&] {
                         shown = m_tavlen->names();
                         return shown.contains(notAnswering);
                     },
                     20000),
            qPrintable(shown));
        QVERIFY2(m_tavlen->stop(), "quitting waited for the stopped audio server");
        QCOMPARE(m_tavlen->process().exitCode(), 0);
    }

    // A press where no text can be typed while the speech model is still loading (the recogniser
    // process stopped at start-up, then let go) or stuck there: the microphone closes as soon as the
    // field is judged, while the press still waits on the model to say which reason it gives.
    void refusedPressClosesTheMicrophoneWhileTheModelLoads_data()
    {
        QTest::addColumn<bool>("modelLoads");
        QTest::newRow("model loading: closed before it loads, then told to click in a field") << true;
        QTest::newRow("model stuck: closed while the press still waits on it") << false;
    }
    void refusedPressClosesTheMicrophoneWhileTheModelLoads()
    {
        QFETCH(bool, modelLoads);
        TextTarget buttons(TextTarget::Kind::GtkEntry, u"Tavlen only a button"_qs, 0, { u"--button-only"_qs });
        QVERIFY2(buttons.waitUntilShown() != 0, qPrintable(buttons.errors()));
        m_config = std::make_unique<QTemporaryDir>();
        QVERIFY(m_config->isValid());
        prepareSettings(RecordingMode::manualStop);
        QProcessEnvironment env = TavlenBinary::environment(m_config->path());
        // The record stream's lines tell that the press opened the microphone.
        env.insert(u"QT_LOGGING_RULES"_qs, u"tavlen.platform.pulseaudio.debug=true"_qs);
        const QString log = m_config->filePath(u"tavlen.log"_qs);
        const qint64 recognizer = startTavlenWithTheModelStuck(env, log);
        QVERIFY2(recognizer > 0, "the recogniser process was never caught before its model was in");
        const auto resume = qScopeGuard([recognizer] {
            ::kill(pid_t(recognizer), SIGCONT);
        });
        QVERIFY2(!m_tavlen->waitForMainWindow().isEmpty(), "tavlen showed no window");
        QVERIFY2(buttons.focusField(), qPrintable(buttons.errors()));

        const QString loading = u"Loading the speech model..."_qs;
        QVERIFY2(m_tavlen->pressShortcutShowsOverlay(false, {}, 10000, loading), qPrintable(m_tavlen->names()));
        QVERIFY2(DesktopTest::waitFor(
                     [&] {
                         return recordStreamsOf(m_tavlen->pid()) == 0;
                     },
                     3000),
            qPrintable(u"record streams held: %1"_qs.arg(recordStreamsOf(m_tavlen->pid()))));
        // Before the press was decided: it still waits on the model.
        const QString shown = m_tavlen->names();
        QVERIFY2(shown.contains(u'\t' + loading + u'\n'), qPrintable(shown));
        QFile logFile(log);
        QVERIFY(logFile.open(QIODevice::ReadOnly));
        // Closed, so it had been opened (or asked of the server).
        QVERIFY2(logFile.readAll().contains("timing: record stream closed"), "the press did not open the microphone");

        if (modelLoads) {
            ::kill(pid_t(recognizer), SIGCONT);
            QVERIFY2(
                m_tavlen->shows(u"label\tClick in a text field of any app"_qs, 30000), qPrintable(m_tavlen->names()));
            QCOMPARE(recordStreamsOf(m_tavlen->pid()), 0);
        }
        QVERIFY(m_tavlen->stop());
        QCOMPARE(m_tavlen->process().exitCode(), 0);
    }

    // A press on a server that does not answer says so, after at most the one connection
    // attempt its capture makes (`attempts`: none on a live connection).
    void pressIsToldTheMicrophoneIsNotAnswering(const QString &log, int attempts)
    {
        const qint64 beforePress = QFileInfo(log).size();
        QVERIFY2(m_tavlen->pressShortcutShowsOverlay(false, {}, 10000, {}), "the press was swallowed");
        QString shown;
        QVERIFY2(DesktopTest::waitFor(
                     [&] {
                         shown = m_tavlen->names();
                         return shown.contains(notAnswering);
                     },
                     10000),
            qPrintable(shown));
        const QByteArray sincePress = logPast(log, beforePress);
        QVERIFY2(sincePress.count("no audio server:") == attempts, sincePress.constData());
        QVERIFY(m_tavlen->press(u"OK"_qs));
    }

    // The audio server stopped (SIGSTOP) from just before a press, as one busy switching devices
    // answers late, and let go once the press is decided, or only after the sound library's 30 s:
    // nothing Tavlen asked of the stopped server (its sources, or a record stream had it got that
    // far) is made late and left recording. The next dictation holds one record stream while it
    // records, and none once it has ended. A press in a field while the server is stopped tells
    // the user the microphone is not answering: past the 30 s on the connection that stays,
    // without a connection attempt; after the server was killed and started again stopped, after
    // the one attempt its capture makes. A logout right after a press that waits on a server that
    // does not answer keeps the quit's bound.
    void streamTheServerMakesLateIsClosed_data()
    {
        QTest::addColumn<bool>("textField");
        QTest::addColumn<bool>("pastLibraryTimeout");
        QTest::newRow("no text field: refused") << false << false;
        QTest::newRow("text field: the microphone does not open in time") << true << false;
        QTest::newRow("no text field, the server stopped past the sound library's 30 s") << false << true;
    }
    void streamTheServerMakesLateIsClosed()
    {
        QFETCH(bool, textField);
        QFETCH(bool, pastLibraryTimeout);
        m_config = std::make_unique<QTemporaryDir>();
        QVERIFY(m_config->isValid());
        prepareSettings(RecordingMode::manualStop);
        OwnAudioServer audio;
        QVERIFY2(audio.start(), "the test's own audio server did not start");
        QProcessEnvironment env = TavlenBinary::environment(m_config->path());
        env.insert(u"PULSE_SERVER"_qs, audio.address());
        // The session's lines tell that a press was read.
        env.insert(u"QT_LOGGING_RULES"_qs, u"tavlen.dictation.debug=true"_qs);
        const QString log = m_config->filePath(u"tavlen.log"_qs);
        m_tavlen = std::make_unique<RunningTavlen>(env, log);
        QVERIFY2(!m_tavlen->waitForMainWindow().isEmpty(), "tavlen showed no window");
        TextTarget target(TextTarget::Kind::GtkEntry, u"Tavlen late record stream"_qs);
        std::optional<TextTarget> buttons;
        if (textField) {
            QVERIFY2(target.focusField(), qPrintable(target.errors()));
        } else {
            QVERIFY2(target.waitUntilShown() != 0, qPrintable(target.errors()));
            buttons.emplace(TextTarget::Kind::GtkEntry, u"Tavlen late record stream, only a button"_qs, 0,
                QStringList { u"--button-only"_qs });
            QVERIFY2(buttons->focusField(), qPrintable(buttons->errors()));
        }
        const qint64 tavlen = m_tavlen->pid();
        QCOMPARE(recordStreamsOf(tavlen, audio.address()), 0);

        QCOMPARE(::kill(pid_t(audio.pid()), SIGSTOP), 0);
        const auto resume = qScopeGuard([&audio] {
            ::kill(pid_t(audio.pid()), SIGCONT);
        });
        QVERIFY2(m_tavlen->pressShortcutShowsOverlay(false, {}, 10000, {}), "the press was swallowed");
        const QString decided = textField ? notAnswering : u"Click in a text field of any app"_qs;
        QString shown;
        QVERIFY2(DesktopTest::waitFor(
                     [&] {
                         shown = m_tavlen->names();
                         return shown.contains(decided);
                     },
                     30000),
            qPrintable(shown));
        QVERIFY(m_tavlen->press(u"OK"_qs));
        if (pastLibraryTimeout) {
            // Tavlen's library has then given up on its stream request too.
            waitUntilTheLibraryGivesUp(audio.address());
            if (QTest::currentTestFailed()) {
                return;
            }
            // The connection stays: nothing was asked of the server that it could make late.
            QVERIFY2(target.focusField(), qPrintable(target.errors()));
            pressIsToldTheMicrophoneIsNotAnswering(log, 0);
        }
        QCOMPARE(::kill(pid_t(audio.pid()), SIGCONT), 0);

        // Asked after what was given up, on the same connection: once it records, the server has
        // answered that too, and made any stream it was asked for.
        QVERIFY2(target.focusField(), qPrintable(target.errors()));
        QVERIFY2(m_tavlen->pressShortcutShowsOverlay(), qPrintable(m_tavlen->names()));
        QVERIFY2(DesktopTest::waitFor(
                     [&] {
                         return recordStreamsOf(tavlen, audio.address()) == 1;
                     },
                     10000),
            qPrintable(u"record streams held: %1"_qs.arg(recordStreamsOf(tavlen, audio.address()))));
        QVERIFY(DesktopTest::xdotool({ u"key"_qs, RunningTavlen::shortcut }));
        QVERIFY(DesktopTest::waitFor(
            [this] {
                return !m_tavlen->overlayVisible();
            },
            30000));
        QVERIFY2(DesktopTest::waitFor(
                     [&] {
                         return recordStreamsOf(tavlen, audio.address()) == 0;
                     },
                     10000),
            qPrintable(u"record streams held: %1"_qs.arg(recordStreamsOf(tavlen, audio.address()))));
        if (!pastLibraryTimeout) {
            QVERIFY(m_tavlen->stop());
            QCOMPARE(m_tavlen->process().exitCode(), 0);
            return;
        }

        // Started again and stopped, the server leaves Tavlen as the 30 s did: its connection
        // gone, and a server that takes a new one without answering.
        audio.kill();
        QVERIFY2(audio.start(), "the test's own audio server did not start again");
        QCOMPARE(::kill(pid_t(audio.pid()), SIGSTOP), 0);
        QVERIFY2(target.focusField(), qPrintable(target.errors()));
        pressIsToldTheMicrophoneIsNotAnswering(log, 1);
        if (QTest::currentTestFailed()) {
            return;
        }
        const qsizetype pressesRead = logPast(log).count("timing: focus check done");
        QVERIFY(DesktopTest::xdotool({ u"key"_qs, RunningTavlen::shortcut }));
        QVERIFY2(DesktopTest::waitFor(
                     [&] {
                         return logPast(log).count("timing: focus check done") > pressesRead;
                     },
                     10000),
            "the press was not read");
        logOutWithinTheQuitsBound();
    }

    // Electron and CEF programs (chat, notes, mail) are Chromium under a window class of their own,
    // and their page has no accessible tree until a screen reader asks: no focused element is
    // found there. Known by the toolkit's name on the accessibility bus, the press records, and
    // the words are pasted into the page's field, twice in a row.
    void chromiumProgramUnderAnyNameTakesTwoDictations_data()
    {
        QTest::addColumn<QString>("windowClass");
        QTest::newRow("Element") << u"Element"_qs;
        QTest::newRow("Notesapp") << u"Notesapp"_qs;
    }
    void chromiumProgramUnderAnyNameTakesTwoDictations()
    {
        QFETCH(QString, windowClass);
        REQUIRE_COMPONENT(ChromiumField::isInstalled(), u"Chromium (apt package chromium)"_qs);
        startTavlen(RecordingMode::manualStop);
        if (QTest::currentTestFailed()) {
            return;
        }
        ChromiumField page;
        QVERIFY(page.startAsApplication(windowClass));
        QString window;
        QVERIFY2(DesktopTest::waitFor(
                     [&] {
                         window = DesktopTest::findWindows(
                             { u"--onlyvisible"_qs, u"--class"_qs, u"^"_qs + windowClass + u"$"_qs })
                                      .value(0);
                         return !window.isEmpty();
                     },
                     60000),
            "Chromium showed no application window");
        QVERIFY(DesktopTest::xdotool({ u"windowactivate"_qs, u"--sync"_qs, window }));
        // The page's field has the keyboard focus once a typed key reaches it; then it is emptied.
        QVERIFY2(DesktopTest::waitFor(
                     [&] {
                         if (page.texts().isEmpty()) {
                             DesktopTest::xdotool({ u"type"_qs, u"w"_qs });
                         }
                         return DesktopTest::waitFor(
                             [&] {
                                 return !page.texts().isEmpty();
                             },
                             500);
                     },
                     30000),
            "the page's field never took a key");
        QVERIFY(DesktopTest::xdotool({ u"key"_qs, u"ctrl+a"_qs, u"BackSpace"_qs }));
        QVERIFY(DesktopTest::waitFor(
            [&] {
                return page.texts().size() >= 2 && page.text().isEmpty();
            },
            10000));

        const struct {
            QString fixture;
            QString lastWord;
        } sentences[] = { { u"report-cut.wav"_qs, u"friday"_qs }, { u"meeting-cut.wav"_qs, u"morning"_qs } };
        for (const auto &sentence : sentences) {
            QVERIFY2(m_tavlen->pressShortcutShowsOverlay(),
                qPrintable(u"the press was refused; tavlen shows:\n"_qs + m_tavlen->names()));
            QTest::qWait(300); // the capture reaches its active state
            QVERIFY(DesktopTest::playSpeech(sentence.fixture));
            QVERIFY(DesktopTest::xdotool({ u"key"_qs, u"super+F5"_qs }));
            QVERIFY2(DesktopTest::waitFor(
                         [&] {
                             return page.text().split(u' ', Qt::SkipEmptyParts).contains(sentence.lastWord);
                         },
                         30000), // the recogniser may run far behind on a loaded machine
                qPrintable(
                    u"the page's field holds \""_qs + page.text() + u"\"; tavlen shows:\n"_qs + m_tavlen->names()));
            QVERIFY(DesktopTest::waitFor(
                [this] {
                    return !m_tavlen->overlayVisible();
                },
                5000));
        }
        const QStringList words = page.text().split(u' ', Qt::SkipEmptyParts);
        QVERIFY2(words.contains(u"friday"_qs) && words.contains(u"morning"_qs), qPrintable(page.text()));
        QVERIFY(m_tavlen->stop());
        QCOMPARE(m_tavlen->process().exitCode(), 0);
    }

    void twoDictationsStoppedAsTheSpeechEndsBothLand_data()
    {
        QTest::addColumn<bool>("enginePath");
        QTest::addColumn<bool>("noAccessibilityBus");
        QTest::newRow("direct path") << false << false;
        QTest::newRow("engine path, model folder present") << true << false;
        // Tavlen cannot ask whether a field has the focus: the press records and the text is pasted.
        QTest::newRow("no accessibility bus: pasted") << false << true;
    }
    void twoDictationsStoppedAsTheSpeechEndsBothLand()
    {
        QFETCH(bool, enginePath);
        QFETCH(bool, noAccessibilityBus);
        m_config = std::make_unique<QTemporaryDir>();
        QVERIFY(m_config->isValid());
        prepareSettings(RecordingMode::manualStop);
        if (enginePath) {
            putModelInProfile();
        }
        QProcessEnvironment env = TavlenBinary::environment(m_config->path());
        env.insert(u"XDG_DATA_HOME"_qs, m_config->filePath(u"data"_qs));
        // The session's debug line names the path it records on.
        // Also the record stream's line, which tells that the capture runs.
        env.insert(u"QT_LOGGING_RULES"_qs, u"tavlen.dictation.debug=true\ntavlen.platform.pulseaudio.debug=true"_qs);
        if (noAccessibilityBus) {
            // The bus is gone, its address left behind (a crashed or stopped bus launcher).
            env.insert(u"AT_SPI_BUS_ADDRESS"_qs, u"unix:path="_qs + m_config->filePath(u"gone-bus"_qs));
        }
        const QString log = m_config->filePath(u"tavlen.log"_qs);
        m_tavlen = std::make_unique<RunningTavlen>(env, log);
        QVERIFY2(!m_tavlen->waitForMainWindow().isEmpty(), "tavlen showed no window");

        // A title per row: the previous row's window may still be closing.
        TextTarget target(TextTarget::Kind::GtkEntry,
            u"Tavlen two dictations, "_qs + (enginePath ? u"engine path"_qs : u"direct path"_qs));
        QVERIFY2(target.focusField(), qPrintable(target.errors()));
        if (enginePath) {
            QTest::qWait(3000); // the start-up preload of the Whisper model has ended
        }

        const struct {
            QString fixture;
            QStringList lastWords;
        } sentences[] = { { u"report-cut.wav"_qs, { u"summary"_qs, u"friday"_qs } },
            { u"meeting-cut.wav"_qs, { u"marketing"_qs, u"morning"_qs } } };
        int started = 0;
        for (const auto &sentence : sentences) {
            // Without a bus, Tavlen's own texts cannot be read: its log tells that the capture runs.
            QVERIFY2(m_tavlen->pressShortcutShowsOverlay(
                         false, {}, 10000, noAccessibilityBus ? QString() : u"Listening..."_qs),
                "no overlay after the shortcut");
            ++started;
            if (noAccessibilityBus) {
                QVERIFY2(DesktopTest::waitFor(
                             [&] {
                                 QFile logFile(log);
                                 return logFile.open(QIODevice::ReadOnly)
                                     && logFile.readAll().count("timing: record stream ready") >= started;
                             },
                             10000),
                    "the capture did not start");
            }
            QTest::qWait(300); // the capture reaches its active state
            QVERIFY(DesktopTest::playSpeech(sentence.fixture));
            // The stop as the last word ends.
            QVERIFY(DesktopTest::xdotool({ u"key"_qs, u"super+F5"_qs }));
            const bool landed = DesktopTest::waitFor(
                [&] {
                    const QStringList words = target.text().split(u' ', Qt::SkipEmptyParts);
                    return words.contains(sentence.lastWords.constLast());
                },
                30000); // the recogniser may run far behind on a loaded machine
            QVERIFY2(landed,
                qPrintable(u"the field holds \""_qs + target.text() + u"\"; tavlen shows:\n"_qs + m_tavlen->names()));
            QVERIFY(DesktopTest::waitFor(
                [this] {
                    return !m_tavlen->overlayVisible();
                },
                5000));
        }
        const QString text = target.text();
        const QStringList words = text.split(u' ', Qt::SkipEmptyParts);
        for (const auto &sentence : sentences) {
            for (const QString &word : sentence.lastWords) {
                QVERIFY2(words.contains(word), qPrintable(text));
            }
        }
        QVERIFY(m_tavlen->stop());
        QCOMPARE(m_tavlen->process().exitCode(), 0);

        QSettings store(TavlenBinary::settingsFile(m_config->path()), QSettings::IniFormat);
        QCOMPARE(StatsManager(&store).totalWordsEnhanced(), qint64(words.size()));

        QFile logFile(log);
        QVERIFY(logFile.open(QIODevice::ReadOnly));
        const QString written = QString::fromUtf8(logFile.readAll());
        const QString path = enginePath ? u"records through the engine manager"_qs : u"records directly"_qs;
        QCOMPARE(written.count(path), 2);
        QVERIFY2(!written.contains(enginePath ? u"records directly"_qs : u"records through the engine manager"_qs),
            qPrintable(written.right(2000)));
    }
};

TAVLEN_DESKTOP_TEST_MAIN(TestAppDictation, QGuiApplication)
#include "tst_appdictation.moc"
