// The system-recogniser engine and the engine manager on real speech: flite sentences played
// into the test desktop's virtual microphone, captured from PulseAudio, recognised by PocketSphinx.
#include "core/analyticsmanager.h"
#include "desktoptest.h"
#include "dictation/engines/appledictationengine.h"
#include "dictation/engines/dictationmanager.h"
#include "dictation/engines/whisperdictationengine.h"
#include "dictation/modeldownloadmanager.h"
#include "dictation/whispermodeldownloadmanager.h"
#include "fakes/fakeanalyticsclient.h"
#include "platform/linux/hubwhisperruntime.h"
#include "platform/linux/pocketsphinxrecognizer.h"
#include "platform/linux/pulseaudioinputservice.h"
#include "testpaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <qcoro/qcorotask.h>

// The real microphone service, counting the captures it makes and when samples arrive.
class CountingAudioInputService : public AudioInputService
{
    Q_OBJECT
public:
    QCoro::Task<bool> hasInputDevice() override
    {
        return m_real.hasInputDevice();
    }
    std::unique_ptr<AudioInput> createInput() override
    {
        ++created;
        auto input = m_real.createInput();
        connect(input.get(), &AudioInput::samplesCaptured, this, [this](const QByteArray &pcm) {
            capturedBytes += pcm.size();
        });
        return input;
    }

    int created = 0;
    qint64 capturedBytes = 0;

private:
    PulseAudioInputService m_real;
};

class TestSpeechEngines : public QObject
{
    Q_OBJECT

    PocketSphinxRecognizer m_recognizer;
    CountingAudioInputService m_audio;

    // Plays the sentence once samples flow, and returns when the microphone has delivered as much
    // audio as the sentence lasts, plus 0.3 s: this desktop's capture runs up to 2 s behind.
    bool speak(const QString &fixture)
    {
        // Counters only ever grow across the whole run, so every wait here compares against a
        // snapshot taken before it.
        const qint64 before = m_audio.capturedBytes;
        // Nothing is played until the capture delivers samples; a sentence played earlier would be
        // lost before the recogniser sees it.
        if (!QTest::qWaitFor(
                [&] {
                    return m_audio.capturedBytes > before;
                },
                5000)) {
            qWarning("no samples from the virtual microphone");
            return false;
        }
        const qint64 start = m_audio.capturedBytes;
        // The target is the fixture's size less 44 bytes, plus 0.3 s of 2-byte samples. At 16000
        // samples a second the extra is 16000*2*3/10 = 9600 bytes.
        const qint64 needed
            = QFileInfo(TestPaths::fixture(u"speech/"_qs + fixture)).size() - 44 + AudioInput::sampleRate * 2 * 3 / 10;
        const bool played = DesktopTest::playSpeech(fixture);
        // The wait is evaluated before `played`, so a failed play still waits up to 20 s before
        // returning false.
        return QTest::qWaitFor(
                   [&] {
                       return m_audio.capturedBytes - start >= needed;
                   },
                   20000)
            && played;
    }

    // Waits until the recogniser has caught up: no new partial text for 0.7 s.
    static void waitForQuiet(const QStringList &partials)
    {
        // This gives at most 15 rounds of 0.7 s, about 10.5 s. Past that it returns without
        // failing, and the caller's own checks decide.
        for (int round = 0; round < 15; ++round) {
            const qsizetype seen = partials.size();
            QTest::qWait(700);
            // An unchanged count means no partial arrived during the last 0.7 s.
            if (partials.size() == seen) {
                return;
            }
        }
    }

    // Counts the entries of keyWords that appear as whole, case-sensitive, space-separated words
    // of text. A duplicated entry counts once per occurrence in the list.
    static int keyWordsIn(const QString &text, const QStringList &keyWords)
    {
        int found = 0;
        for (const QString &word : keyWords) {
            // The bool from contains() adds 0 or 1.
            found += text.split(u' ').contains(word);
        }
        return found;
    }

private Q_SLOTS:
    // The start-up's permission check and the window's ask overlap while the model loads: every
    // caller gets its answer once, and no report reaches a caller that is already done.
    void authorizeAskedTwiceWhileLoading()
    {
        PocketSphinxRecognizer recognizer;
        std::optional<bool> first;
        std::optional<bool> second;
        // The lambda is a coroutine. Both pointers stay valid because the recogniser and the
        // optionals outlive the wait below.
        const auto ask = [](PocketSphinxRecognizer *recognizer, std::optional<bool> *answer) -> QCoro::Task<> {
            *answer = co_await recognizer->authorize();
        };
        // Neither call is awaited, so both authorize() requests are in flight at the same time.
        ask(&recognizer, &first);
        ask(&recognizer, &second);
        // The 60 s allows for the model loading the first time.
        QTRY_VERIFY_WITH_TIMEOUT(first && second, 60000);
        QVERIFY(*first);
        QVERIFY(*second);
        QTest::qWait(500); // a late second report would arrive now
        QVERIFY(recognizer.isAvailable());
    }

    void speechGivesPartialsThenFinalText_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QStringList>("keyWords");
        QTest::newRow("report") << u"report.wav"_qs
                                << QStringList { u"weekly"_qs, u"report"_qs, u"team"_qs, u"friday"_qs };
        QTest::newRow("meeting") << u"meeting.wav"_qs
                                 << QStringList { u"meeting"_qs, u"marketing"_qs, u"department"_qs, u"tomorrow"_qs };
    }
    void speechGivesPartialsThenFinalText()
    {
        QFETCH(QString, fixture);
        QFETCH(QStringList, keyWords);
        // Each test builds a fresh engine over the shared recogniser and microphone service.
        AppleDictationEngine engine(&m_recognizer, &m_audio);
        QStringList order;
        QStringList partials;
        QStringList finals;
        connect(&engine, &DictationEngine::partialText, this, [&](const QString &text) {
            partials << text;
            order << u"partial"_qs;
        });
        connect(&engine, &DictationEngine::finalText, this, [&](const QString &text) {
            finals << text;
            order << u"final"_qs;
        });
        // waitFor runs the event loop until the start finishes; an empty result means no error.
        const auto error = QCoro::waitFor(engine.startRecording());
        QVERIFY2(!error, error ? qPrintable(error->errorDescription()) : "");
        QVERIFY(engine.isRecording());
        QVERIFY(speak(fixture));
        // The stop is delayed until partials settle, so the final reflects the whole sentence.
        waitForQuiet(partials);
        QCoro::waitFor(engine.stopRecording());
        QVERIFY(!engine.isRecording());

        QVERIFY2(partials.size() >= 2, qPrintable(partials.join(u" | ")));
        QVERIFY(!finals.isEmpty());
        // A final must come after at least one partial, and the sequence must end on a final.
        QCOMPARE(order.first(), u"partial"_qs);
        QCOMPARE(order.last(), u"final"_qs);
        // Every final repeats the latest text of the recording.
        for (const QString &text : std::as_const(finals)) {
            QCOMPARE(text, partials.last());
        }
        // Every key word must be present in the last final, not just some of them.
        QCOMPARE(keyWordsIn(finals.last(), keyWords), keyWords.size());
    }

    // The stop comes as the speaker's last word ends (paplay returns once the sink has played
    // it): the words between the server, the capture and the recogniser must all be there.
    void stopRightAsTheSpeechEndsKeepsTheLastWord_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QString>("lastWord");
        QTest::newRow("report") << u"report-cut.wav"_qs << u"friday"_qs;
        QTest::newRow("meeting") << u"meeting-cut.wav"_qs << u"morning"_qs;
    }
    void stopRightAsTheSpeechEndsKeepsTheLastWord()
    {
        QFETCH(QString, fixture);
        QFETCH(QString, lastWord);
        AppleDictationEngine engine(&m_recognizer, &m_audio);
        QStringList finals;
        connect(&engine, &DictationEngine::finalText, this, [&](const QString &text) {
            finals << text;
        });
        // This waits for samples the way speak() does, but without its trailing wait. The stop
        // follows as soon as playSpeech returns.
        const qint64 before = m_audio.capturedBytes;
        QVERIFY(!QCoro::waitFor(engine.startRecording()));
        QVERIFY(QTest::qWaitFor(
            [&] {
                return m_audio.capturedBytes > before;
            },
            5000));
        QVERIFY(DesktopTest::playSpeech(fixture));
        QCoro::waitFor(engine.stopRecording());
        QVERIFY(!finals.isEmpty());
        QVERIFY2(finals.constLast().split(u' ').contains(lastWord), qPrintable(finals.constLast()));
    }

    void silenceGivesNoFinalText()
    {
        AppleDictationEngine engine(&m_recognizer, &m_audio);
        QStringList texts;
        connect(&engine, &DictationEngine::partialText, this, [&](const QString &text) {
            texts << text;
        });
        connect(&engine, &DictationEngine::finalText, this, [&](const QString &text) {
            texts << text;
        });
        QVERIFY(!QCoro::waitFor(engine.startRecording()));
        // speak() still waits for the silence's full length of captured audio, so the recogniser
        // has heard all of it.
        QVERIFY(speak(u"silence.wav"_qs));
        QCoro::waitFor(engine.stopRecording());
        // Silence must produce neither a partial nor a final.
        QVERIFY2(texts.isEmpty(), qPrintable(texts.join(u" | ")));
    }

    void secondStartInstallsNoSecondCapture()
    {
        AppleDictationEngine engine(&m_recognizer, &m_audio);
        int callbacks = 0;
        connect(&engine, &DictationEngine::partialText, this, [&](const QString &) {
            ++callbacks;
        });
        connect(&engine, &DictationEngine::finalText, this, [&](const QString &) {
            ++callbacks;
        });
        connect(&engine, &DictationEngine::errorOccurred, this, [&](const DictationError &) {
            ++callbacks;
        });
        // `created` is cumulative, so captures are counted relative to this snapshot.
        const int before = m_audio.created;
        QVERIFY(!QCoro::waitFor(engine.startRecording()));
        QVERIFY(!QCoro::waitFor(engine.startRecording()));
        // The second start made no new AudioInput.
        QCOMPARE(m_audio.created, before + 1);
        QVERIFY(engine.isRecording());
        QCoro::waitFor(engine.stopRecording());

        // Stop while idle calls nothing; a later start makes a new capture.
        const int seen = callbacks;
        QCoro::waitFor(engine.stopRecording());
        QCOMPARE(callbacks, seen);
        QVERIFY(!QCoro::waitFor(engine.startRecording()));
        // Starting after the stop creates a new capture rather than reusing the old one.
        QCOMPARE(m_audio.created, before + 2);
        QCoro::waitFor(engine.stopRecording());
    }

    void speechThroughTheEngineManager()
    {
        // The Whisper model is on disk, so the start tries Whisper, which cannot record on this
        // processor, and falls back to the system engine. The Documents folder is a scratch one
        // while the download manager looks at the disk.
        QTemporaryDir scratch;
        // The caller's config home is kept to restore it once the download manager exists.
        const QByteArray config = qgetenv("XDG_CONFIG_HOME");
        {
            QFile dirs(scratch.filePath(u"user-dirs.dirs"_qs));
            QVERIFY(dirs.open(QIODevice::WriteOnly));
            // A user-dirs.dirs in the scratch config points Documents into the scratch folder, so
            // the model folder lands there (checked just below).
            dirs.write("XDG_DOCUMENTS_DIR=\"" + QFile::encodeName(scratch.filePath(u"Documents"_qs)) + "\"\n");
        }
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(scratch.path()));
        const QString modelFolder = ModelDownloadManager::modelFolder(ModelDownloadManager::WhisperModel::lightweight);
        QVERIFY(modelFolder.startsWith(scratch.path()));
        QVERIFY(QDir().mkpath(modelFolder));
        // The QFile temporary creates an empty config.json and closes it at the end of the
        // statement; its presence is what the test expects isModelLoaded() to see.
        QFile(modelFolder + u"/config.json"_qs).open(QIODevice::WriteOnly);
        FakeAnalyticsClient client;
        AnalyticsManager analytics(&client);
        HubWhisperRuntime runtime;
        WhisperModelDownloadManager downloads(&runtime, &analytics);
        // The environment is restored before the assertions, so a failing QVERIFY cannot leave it
        // changed.
        qputenv("XDG_CONFIG_HOME", config);
        QVERIFY(downloads.isModelLoaded());

        // The system engine is passed in ready-made, while Whisper engines come from the factory,
        // built per model on the shared runtime.
        DictationManager manager(
            std::make_unique<AppleDictationEngine>(&m_recognizer, &m_audio),
            [&runtime](ModelDownloadManager::WhisperModel model) {
                return new WhisperDictationEngine(model, u"en"_qs, &runtime);
            },
            &downloads, &analytics, nullptr);
        QStringList partials;
        QStringList finals;
        connect(&manager, &DictationManager::partialText, this, [&](const QString &text) {
            partials << text;
        });
        connect(&manager, &DictationManager::finalText, this, [&](const QString &text) {
            finals << text;
        });
        QCoro::waitFor(manager.startDictation());
        QVERIFY2(manager.isRecording(), qPrintable(manager.lastErrorDescription()));
        QVERIFY(!manager.lastError());
        // Start tried Whisper first and fell back, so the active engine is the system one.
        QCOMPARE(manager.activeEngine()->engineName(), u"Apple Dictation"_qs);
        QCOMPARE(manager.whisperEngine()->engineName(), whisperEngineName);
        QVERIFY(speak(u"meeting.wav"_qs));
        waitForQuiet(partials);
        QCoro::waitFor(manager.stopDictation());
        QVERIFY(!manager.isRecording());
        // The final may arrive after stopDictation() returns, hence the retrying check.
        QTRY_VERIFY(!finals.isEmpty());
        QVERIFY2(manager.finalTranscription().contains(u"marketing department"_qs),
            qPrintable(manager.finalTranscription()));
        // After the stop no partial text remains.
        QCOMPARE(manager.partialTranscription(), QString());

        QStringList sent;
        // Each event is flattened to "type engine_type", so the order and the engine of each
        // report are compared at once.
        for (const auto &event : client.events()) {
            sent << event.type + u' ' + event.properties.value(u"engine_type"_qs).toString();
        }
        QCOMPARE(sent,
            (QStringList { u"Dictation Started whisper_lightweight"_qs, u"Dictation Stopped apple_dictation"_qs }));
    }
};

int main(int argc, char *argv[])
{
    // Each requirement returns a non-zero code when unmet, and main exits with it before any
    // application object exists.
    if (const int code = DesktopTest::requireDesktop(); code != 0) {
        return code;
    }
    // The recogniser's language-model file must exist in its default model directory.
    const QString model = PocketSphinxRecognizer::defaultModelDirectory + u"/en-us.lm.bin"_qs;
    if (const int code = DesktopTest::requireComponent(QFileInfo::exists(model), u"pocketsphinx-en-us"_qs); code) {
        return code;
    }
    // paplay is needed because DesktopTest::playSpeech plays the fixtures through it.
    if (const int code = DesktopTest::requireComponent(
            !QStandardPaths::findExecutable(u"paplay"_qs).isEmpty(), u"paplay (pulseaudio-utils)"_qs);
        code) {
        return code;
    }
    QCoreApplication app(argc, argv);
    TestSpeechEngines test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_speechengines.moc"
