// The dictation controller against fakes: the shortcut table per mode and state, auto-stop on
// both paths, the finishing table, and the mends for overlapping and failing sessions.
#include "core/analyticsmanager.h"
#include "core/settingsmanager.h"
#include "core/shortcutname.h"
#include "core/wordcount.h"
#include "dictation/engines/appledictationengine.h"
#include "dictation/engines/dictationmanager.h"
#include "dictation/insertion/accessibilitymanager.h"
#include "dictation/modeldownloadmanager.h"
#include "dictation/overlay/overlaymanager.h"
#include "dictation/session/audiomanager.h"
#include "dictation/session/dictationpermissions.h"
#include "dictation/session/sessionfinisher.h"
#include "dictation/whispermodeldownloadmanager.h"
#include "fakedictationengine.h"
#include "fakes/dictationservices.h"
#include "fakes/fakeaccessibilityservice.h"
#include "fakes/fakeanalyticsclient.h"
#include "fakes/fakeaudioinputservice.h"
#include "fakes/fakeclipboardservice.h"
#include "fakes/fakefrontmostapplicationservice.h"
#include "fakes/fakeglobalshortcutservice.h"
#include "fakes/fakeidentityservice.h"
#include "fakes/fakeloginitemservice.h"
#include "fakes/fakespeechrecognizer.h"
#include "fakes/fakesynthetickeyboard.h"
#include "stats/statsmanager.h"
#include "text/dictionarymanager.h"

#include <QFile>
#include <QGuiApplication>
#include <QQuickView>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <qcoro/qcorotimer.h>

using ModelDownloadManager::WhisperModel;
using Code = AIProcessingError::Code;
using namespace std::chrono_literals;

namespace
{
constexpr qint64 editorPid = 4101;
constexpr qint64 chatPid = 4202;

RunningApplication app(qint64 pid)
{
    return RunningApplication { u"org.example.App"_qs + QString::number(pid), pid, u"App"_qs, quint64(pid) * 16 };
}

} // namespace

// Every service the controller reaches, with fakes underneath.
struct Rig : DictationServices {
    FakeSpeechRecognizer recognizer;
    FakeAudioInputService audio;
    FakeGlobalShortcutService shortcuts { &store };
    FakeIdentityService identity;
    FakeDictationEngine *appleEngine = nullptr;
    FakeDictationEngine *whisperEngine = nullptr;
    int whisperStartDelayMs = 0;
    std::optional<DictationError> whisperStartError;
    std::unique_ptr<DictationManager> dictation;
    std::unique_ptr<AudioManager> manager;
    QDateTime clock = QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);
    int enhanceCalls = 0;

    // With `systemEngine` the engine manager runs the real system-recogniser engine on the fake
    // recogniser and microphone, as the binary does. With `modelLoading` the speech model of
    // the start-up check loads until `recognizer.releaseLoad()`.
    explicit Rig(bool systemEngine = false, bool modelLoading = false, bool microphoneHangs = false)
    {
        recognizer.holdLoad = modelLoading;
        audio.holdCheck = microphoneHangs;
        frontmost.frontmost = app(editorPid);
        accessibility.elements.insert(editorPid, textField());
        accessibility.elements.insert(chatPid, textField());
        // Control+V pastes into the field of the application in front, as on a desktop.
        keyboard.onPaste = [this] {
            if (frontmost.frontmost && clipboard.content) {
                FakeAccessibleElement &field = accessibility.elements[frontmost.frontmost->processIdentifier];
                const qint64 caret = field.range.value_or(TextRange()).location + clipboard.content->size();
                field.setSelectedText(*clipboard.content);
                field.setSelectedTextRange({ caret, 0 });
            }
        };
        std::unique_ptr<DictationEngine> apple;
        if (systemEngine) {
            apple = std::make_unique<AppleDictationEngine>(&recognizer, &audio);
        } else {
            auto fake = std::make_unique<FakeDictationEngine>(u"Apple Dictation"_qs);
            appleEngine = fake.get();
            apple = std::move(fake);
        }
        dictation = std::make_unique<DictationManager>(
            std::move(apple),
            [this](WhisperModel) {
                whisperEngine = new FakeDictationEngine(u"Whisper"_qs);
                whisperEngine->startDelayMs = whisperStartDelayMs;
                whisperEngine->startError = whisperStartError;
                return whisperEngine;
            },
            &downloads, &analytics, &preload);
        AudioManager::Peers peers = DictationServices::peers();
        peers.audio = &audio;
        peers.recognizer = &recognizer;
        peers.shortcuts = &shortcuts;
        peers.identity = &identity;
        peers.dictationManager = dictation.get();
        manager = std::make_unique<AudioManager>(peers);
        manager->setClock([this] {
            return clock;
        });
    }
    ~Rig()
    {
        manager.reset();
        dictation.reset();
    }
    bool ready()
    {
        return manager->isAuthorized() && insertion.isAuthorized();
    }
    void useEnginePath()
    {
        setModelOnDisk(true);
        downloads.checkModelStatus();
    }
    void press()
    {
        shortcuts.press(startVoiceRecording().defaultShortcut);
    }
    void release()
    {
        shortcuts.release(startVoiceRecording().defaultShortcut);
    }
    void tap()
    {
        press();
        release();
    }
    // The engine the engine path records with now.
    FakeDictationEngine *activeEngine() const
    {
        return static_cast<FakeDictationEngine *>(dictation->activeEngine());
    }
    QString field(qint64 pid)
    {
        return accessibility.elements[pid].text.value_or(QString());
    }
    // A rewrite that upper-cases, optionally late, or fails as told.
    void rewriteWith(std::function<QCoro::Task<QString>(QString, QString)> enhancer)
    {
        manager->setEnhancer(std::move(enhancer));
    }
    QStringList errorTypes() const
    {
        QStringList types;
        for (const auto &event : analyticsClient.events()) {
            if (event.type == SessionFinisher::aiProcessingErrorEvent) {
                types << event.properties.value(u"error_type"_qs).toString();
            }
        }
        return types;
    }
};

class TestAudioManager : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup()
    {
        QVERIFY(DictationServices::setModelOnDisk(false));
    }

    void permissionsFollowDeviceAndModel_data()
    {
        QTest::addColumn<bool>("device");
        QTest::addColumn<bool>("model");
        QTest::newRow("both") << true << true;
        QTest::newRow("no input device") << false << true;
        QTest::newRow("model does not load") << true << false;
    }
    void permissionsFollowDeviceAndModel()
    {
        QFETCH(bool, device);
        QFETCH(bool, model);
        Rig rig;
        rig.audio.hasDevice = device;
        rig.recognizer.authorized = model;
        rig.manager->requestPermissions();
        QTRY_VERIFY(rig.analyticsClient.events().size() > 0);
        QCOMPARE(rig.analyticsClient.events().constLast().type, DictationPermissions::speechPermissionEvent);
        QCOMPARE(rig.analyticsClient.events().constLast().properties.value(u"status"_qs).toString(),
            model ? u"authorized"_qs : u"denied"_qs);
        QTRY_COMPARE(rig.manager->microphoneAuthorized(), device);
        QCOMPARE(rig.manager->speechAuthorized(), model);
        QCOMPARE(rig.manager->isAuthorized(), device && model);
        QVERIFY(rig.manager->hasInitializedAuthorizationStatus());
        rig.press();
        if (!(device && model)) {
            QVERIFY(!rig.manager->hasActiveSession());
        }
    }

    // A press while the start-up check still loads the speech model is kept, and handled once
    // the check has answered: it starts in the application in front at the press.
    void pressDuringStartUpCheck_data()
    {
        QTest::addColumn<bool>("enginePath");
        QTest::addColumn<bool>("model");
        QTest::newRow("direct path") << false << true;
        QTest::newRow("engine path") << true << true;
        QTest::newRow("model does not load: told why") << false << false;
    }
    void pressDuringStartUpCheck()
    {
        QFETCH(bool, enginePath);
        QFETCH(bool, model);
        Rig rig(false, true);
        if (enginePath) {
            rig.useEnginePath();
        }
        rig.recognizer.authorized = model;
        rig.settings.setRecordingMode(RecordingMode::pressOnceWithTimeout);
        rig.tap();
        QVERIFY(!rig.manager->hasInitializedAuthorizationStatus());
        rig.frontmost.frontmost = app(chatPid); // the user moves on while the model loads
        QTest::qWait(50);
        QVERIFY(!rig.manager->isRecording());
        rig.clock = rig.clock.addSecs(10); // a load longer than the auto-stop timeout
        rig.recognizer.releaseLoad();
        QTRY_VERIFY(rig.manager->hasInitializedAuthorizationStatus());
        if (!model) {
            QTRY_VERIFY(!rig.manager->hasActiveSession());
            QVERIFY(!rig.manager->isAutoStopTimerActive());
            QCOMPARE(rig.overlay.warningMessage(),
                DictationError(DictationError::Code::speechRecognitionPermissionDenied).errorDescription());
            QVERIFY(!rig.overlay.isListening());
            return;
        }
        QTRY_VERIFY(rig.manager->isRecording());
        QVERIFY(rig.overlay.isListening());
        QVERIFY(rig.manager->isAutoStopTimerActive());
        // The auto-stop counts from the start, not from the press.
        QTest::qWait(AudioManager::autoStopTickMs + 150);
        QVERIFY(rig.manager->isRecording());
        if (enginePath) {
            rig.whisperEngine->sendFinal(u"hello there"_qs);
        } else {
            rig.recognizer.sendResult(u"hello there"_qs, false);
        }
        QTRY_COMPARE(rig.manager->transcribedText(), u"hello there"_qs);
        rig.tap();
        QTRY_COMPARE(rig.manager->processingCount(), 0);
        QCOMPARE(rig.field(editorPid), u"hello there "_qs);
        QCOMPARE(rig.field(chatPid), QString());
    }

    // A press while the speech model loads says so at once, keeps what the user says, and is
    // decided within its bound: it records once the model is there, or is refused with the reason;
    // a load that ends later starts nothing.
    void pressWhileTheModelLoads_data()
    {
        QTest::addColumn<QString>("then");
        QTest::addColumn<QString>("inserted");
        QTest::newRow("loads: records, what was said while it loaded first") << u"loads"_qs << u"hello there "_qs;
        QTest::newRow("hangs: refused after the bound, the late load starts nothing") << u"hangs"_qs << QString();
        QTest::newRow("fails: refused with the recogniser's reason") << u"fails"_qs << QString();
        QTest::newRow("second press: stops, the words land once the model is there")
            << u"secondPress"_qs << u"hello "_qs;
        QTest::newRow("second press, then it hangs: refused after the bound") << u"secondPressHangs"_qs << QString();
        QTest::newRow("quit: decided at once, nothing recorded") << u"quit"_qs << QString();
    }
    void pressWhileTheModelLoads()
    {
        QFETCH(QString, then);
        QFETCH(QString, inserted);
        const bool hangs = then.endsWith(u"Hangs"_qs) || then == u"hangs"_qs;
        const QString reason = u"The speech recogniser stopped while loading."_qs;
        Rig rig(false, true);
        QTRY_VERIFY(rig.insertion.isAuthorized());
        rig.settings.setOfflineModeEnabled(true);
        rig.manager->setModelLoadWait(hangs ? 1500ms : 60s);
        // The panel exists before the press, as the binary warms it up at start: its first
        // show loads the view, which is no part of the press's wait.
        rig.overlay.showWarning(u"warm"_qs);
        rig.overlay.hide();
        QSignalSpy finished(rig.manager.get(), &AudioManager::sessionFinished);
        rig.tap();
        // Told at once, and the microphone already records.
        QCOMPARE(rig.overlay.warningMessage(), std::optional(AudioManager::loadingModelMessage));
        QVERIFY(rig.manager->hasActiveSession());
        QCOMPARE(rig.audio.inputs.size(), 1);
        QPointer<FakeAudioInput> capture = rig.audio.inputs[0];
        QTRY_VERIFY(capture && capture->running);
        Q_EMIT capture->samplesCaptured("hello ");
        if (then.startsWith(u"secondPress"_qs)) {
            rig.tap();
            QVERIFY(!capture->running);
            QVERIFY(rig.overlay.isProcessing());
            QCOMPARE(rig.overlay.warningMessage(), std::nullopt);
        } else if (then == u"quit") {
            rig.manager->finishProcessingForQuit(0);
            QTRY_VERIFY(!rig.manager->hasActiveSession());
            QVERIFY(!capture);
            QCOMPARE(rig.overlay.warningMessage(), std::nullopt);
            QVERIFY(!rig.overlay.isProcessing());
            return;
        } else if (then == u"fails") {
            rig.recognizer.authorized = false;
            rig.recognizer.unavailableText = reason;
        }
        if (hangs) {
            QTRY_COMPARE(rig.overlay.warningMessage(), std::optional(AudioManager::modelLoadTimeoutMessage));
        } else {
            rig.recognizer.releaseLoad();
        }
        if (!inserted.isEmpty()) {
            if (then == u"loads") {
                QTRY_VERIFY(rig.manager->isRecording());
                QVERIFY(rig.overlay.isListening());
                QCOMPARE(rig.overlay.warningMessage(), std::nullopt);
                QCOMPARE(rig.recognizer.heard, QByteArray("hello "));
                Q_EMIT capture->samplesCaptured("there");
                rig.tap();
            }
            QTRY_COMPARE(finished.size(), 1);
            QCOMPARE(rig.field(editorPid), inserted);
            return;
        }
        if (then == u"fails") {
            QTRY_COMPARE(rig.overlay.warningMessage(), std::optional(reason));
        }
        QVERIFY(!rig.manager->hasActiveSession());
        QVERIFY(!capture); // closed, unheard
        // The model is asked for again, so that the next press can record.
        QTRY_COMPARE(rig.recognizer.calls.count(u"authorize"_qs), 2);
        if (hangs) {
            rig.recognizer.releaseLoad();
            QTRY_VERIFY(rig.manager->isAuthorized());
            QCoreApplication::processEvents();
        }
        QVERIFY(!rig.manager->isRecording());
        QVERIFY(!rig.manager->hasActiveSession());
        QVERIFY(!rig.recognizer.calls.contains(u"start"_qs));
        QCOMPARE(rig.field(editorPid), QString());
    }

    // A press after the model failed to load is never swallowed: the user is told why while the
    // model is asked for again, and the press records if it comes.
    void pressAfterAFailedLoad_data()
    {
        QTest::addColumn<QString>("reason"); // the recogniser's own, if it gives one
        QTest::addColumn<bool>("loadsWhenAsked");
        QTest::addColumn<QString>("told");
        const QString modelText
            = DictationError(DictationError::Code::speechRecognitionPermissionDenied).errorDescription();
        const QString reason = u"The speech recogniser keeps stopping."_qs;
        QTest::newRow("recogniser says why: told while it is asked again, the press records")
            << reason << true << reason + u' ' + AudioManager::loadingModelMessage;
        QTest::newRow("recogniser says why and still cannot run: told why") << reason << false << reason;
        QTest::newRow("no reason given: asked again, then told it could not load") << QString() << false << modelText;
    }
    void pressAfterAFailedLoad()
    {
        QFETCH(QString, reason);
        QFETCH(bool, loadsWhenAsked);
        QFETCH(QString, told);
        Rig rig(false, true);
        QTRY_VERIFY(rig.insertion.isAuthorized());
        rig.recognizer.authorized = false;
        rig.recognizer.releaseLoad();
        QTRY_VERIFY(rig.manager->hasInitializedAuthorizationStatus());
        QVERIFY(!rig.manager->isAuthorized());
        rig.recognizer.unavailableText = reason;
        rig.recognizer.authorized = loadsWhenAsked;
        // The load asked for at the press answers when the test lets it.
        rig.recognizer.holdLoad = loadsWhenAsked;
        rig.tap();
        if (loadsWhenAsked) {
            QTRY_COMPARE(rig.overlay.warningMessage(), std::optional(told));
            QCOMPARE(rig.recognizer.calls.count(u"authorize"_qs), 2);
            rig.recognizer.releaseLoad();
            QTRY_VERIFY(rig.manager->isRecording());
            return;
        }
        QTRY_VERIFY(!rig.manager->hasActiveSession());
        QCOMPARE(rig.overlay.warningMessage(), std::optional(told));
        QCOMPARE(rig.recognizer.calls.count(u"authorize"_qs), 2);
        QVERIFY(!rig.recognizer.calls.contains(u"start"_qs));
        for (const auto &input : std::as_const(rig.audio.inputs)) {
            QVERIFY(!input);
        }
    }

    // The microphone opens at the press, alongside the focus check: what the user says before the
    // check answers reaches the recogniser first and once; a refused press closes it unheard.
    void captureFromThePress_data()
    {
        QTest::addColumn<bool>("field");
        QTest::addColumn<int>("answerDelayMs");
        QTest::newRow("field answers at once: records from the press") << true << 0;
        QTest::newRow("field answers late: records from the press") << true << 100;
        QTest::newRow("no field: the capture closes unheard") << false << 0;
    }
    void captureFromThePress()
    {
        QFETCH(bool, field);
        QFETCH(int, answerDelayMs);
        Rig rig;
        QTRY_VERIFY(rig.ready());
        rig.audio.firstSamples = "first ";
        rig.accessibility.answerDelay = std::chrono::milliseconds(answerDelayMs);
        if (!field) {
            rig.accessibility.elements.remove(editorPid);
        }
        rig.tap();
        QCOMPARE(rig.audio.inputs.size(), 1);
        QPointer<FakeAudioInput> capture = rig.audio.inputs[0];
        if (capture) {
            Q_EMIT capture->samplesCaptured("words ");
        }
        if (!field) {
            QTRY_COMPARE(rig.overlay.warningMessage(), std::optional(AudioManager::noTextFieldAtStartMessage));
            QVERIFY(!capture);
            QVERIFY(!rig.recognizer.calls.contains(u"start"_qs));
            QCOMPARE(rig.recognizer.audioBytes, 0);
            return;
        }
        QTRY_VERIFY(rig.manager->isRecording());
        QCOMPARE(rig.audio.inputs.size(), 1);
        QCOMPARE(rig.recognizer.heard, QByteArray("first words "));
        Q_EMIT capture->samplesCaptured("said");
        QCOMPARE(rig.recognizer.heard, QByteArray("first words said"));
        rig.tap();
        QTRY_COMPARE(rig.manager->processingCount(), 0);
        QCOMPARE(rig.field(editorPid), u"first words said "_qs);
    }

    // A press refused for want of a text field closes the microphone as soon as the field is judged,
    // also while it still waits on the speech model to tell the user which reason comes first.
    void refusedPressClosesTheCaptureAtOnce_data()
    {
        QTest::addColumn<bool>("modelLoads");
        QTest::newRow("model loading: closed before the load, then told to click in a field") << true;
        QTest::newRow("model stuck: closed before the load's bound, then told it did not load") << false;
    }
    void refusedPressClosesTheCaptureAtOnce()
    {
        QFETCH(bool, modelLoads);
        Rig rig(false, true);
        QTRY_VERIFY(rig.insertion.isAuthorized());
        rig.manager->setModelLoadWait(modelLoads ? 60s : 3s);
        rig.accessibility.elements.remove(editorPid);
        rig.tap();
        QCOMPARE(rig.overlay.warningMessage(), std::optional(AudioManager::loadingModelMessage));
        QCOMPARE(rig.audio.inputs.size(), 1);
        QPointer<FakeAudioInput> capture = rig.audio.inputs[0];
        QTRY_VERIFY(!capture);
        QVERIFY(rig.manager->hasActiveSession());
        QCOMPARE(rig.overlay.warningMessage(), std::optional(AudioManager::loadingModelMessage));
        if (modelLoads) {
            rig.recognizer.releaseLoad();
        }
        QTRY_COMPARE(rig.overlay.warningMessage(),
            std::optional(
                modelLoads ? AudioManager::noTextFieldAtStartMessage : AudioManager::modelLoadTimeoutMessage));
        QVERIFY(!rig.manager->hasActiveSession());
        QCOMPARE(rig.audio.inputs.size(), 1);
        QVERIFY(!rig.recognizer.calls.contains(u"start"_qs));
        QCOMPARE(rig.recognizer.audioBytes, 0);
    }

    // A press while the start-up check still waits for the audio server: the capture opened at the
    // press could not open yet, and the recording opens its own once the server has answered.
    void pressBeforeTheAudioServerAnsweredRecords()
    {
        Rig rig(false, false, true);
        QTRY_VERIFY(rig.insertion.isAuthorized());
        rig.audio.nextStartError = u"The audio server is not connected"_qs;
        rig.tap();
        QVERIFY(rig.manager->hasActiveSession());
        rig.audio.releaseCheck();
        QTRY_VERIFY(rig.manager->isRecording());
        QCOMPARE(rig.overlay.warningMessage(), std::nullopt);
        QCOMPARE(rig.audio.inputs.size(), 2);
        QVERIFY(rig.audio.inputs[1]->running);
    }

    // State: idle, starting (engine path only: a slow engine start) or recording.
    void shortcutTable_data()
    {
        QTest::addColumn<RecordingMode>("mode");
        QTest::addColumn<bool>("enginePath");
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("keyDown");
        QTest::addColumn<QString>("outcome");
        for (const bool engine : { false, true }) {
            const char *path = engine ? "engine" : "direct";
            const auto row = [&](const char *name) -> QTestData & {
                return QTest::addRow("%s: %s", path, name);
            };
            row("hold: down while idle starts") << RecordingMode::holdToSpeak << engine << "idle" << true << "start";
            row("hold: down while recording does nothing")
                << RecordingMode::holdToSpeak << engine << "recording" << true << "nothing";
            row("hold: up while recording stops")
                << RecordingMode::holdToSpeak << engine << "recording" << false << "stop";
            row("hold: up while idle does nothing")
                << RecordingMode::holdToSpeak << engine << "idle" << false << "nothing";
            row("once: down while idle starts with timer")
                << RecordingMode::pressOnceWithTimeout << engine << "idle" << true << "start";
            row("once: down while recording stops")
                << RecordingMode::pressOnceWithTimeout << engine << "recording" << true << "stop";
            row("once: up while recording does nothing")
                << RecordingMode::pressOnceWithTimeout << engine << "recording" << false << "nothing";
            row("manual: down while idle starts") << RecordingMode::manualStop << engine << "idle" << true << "start";
            row("manual: down while recording stops")
                << RecordingMode::manualStop << engine << "recording" << true << "stop";
            row("manual: up while recording does nothing")
                << RecordingMode::manualStop << engine << "recording" << false << "nothing";
            if (engine) {
                // A start in progress counts as recording: no second dictation, and the stop is kept.
                row("hold: up while starting stops once started")
                    << RecordingMode::holdToSpeak << engine << "starting" << false << "stop";
                row("manual: down while starting stops, never a second start")
                    << RecordingMode::manualStop << engine << "starting" << true << "stop";
                row("once: down while starting stops")
                    << RecordingMode::pressOnceWithTimeout << engine << "starting" << true << "stop";
            }
        }
    }
    void shortcutTable()
    {
        QFETCH(RecordingMode, mode);
        QFETCH(bool, enginePath);
        QFETCH(QString, state);
        QFETCH(bool, keyDown);
        QFETCH(QString, outcome);
        Rig rig;
        QTRY_VERIFY(rig.ready());
        if (enginePath) {
            rig.useEnginePath();
            QVERIFY(rig.manager->shouldUseWhisper());
        }
        rig.whisperStartDelayMs = state == u"starting" ? 200 : 0;
        rig.settings.setRecordingMode(mode);
        if (state != u"idle") {
            rig.manager->handleShortcutKeyDown();
            QVERIFY(rig.manager->hasActiveSession());
            if (state == u"recording") {
                QTRY_VERIFY(rig.manager->isRecording());
            } else {
                QVERIFY(!rig.manager->isRecording());
            }
        }
        // Straight to the handlers: the key's own down/up pairing is the service's business.
        if (keyDown) {
            rig.manager->handleShortcutKeyDown();
        } else {
            rig.manager->handleShortcutKeyUp();
        }
        if (outcome == u"start") {
            QVERIFY(rig.manager->hasActiveSession());
            QTRY_VERIFY(rig.manager->isRecording());
            QTRY_VERIFY(rig.overlay.isListening());
            QCOMPARE(rig.manager->isAutoStopTimerActive(), mode == RecordingMode::pressOnceWithTimeout);
        } else if (outcome == u"stop") {
            QTRY_VERIFY(!rig.manager->hasActiveSession());
            QTRY_VERIFY(!rig.manager->isRecording());
            QTRY_COMPARE(rig.manager->processingCount(), 0);
            QVERIFY(!rig.manager->isAutoStopTimerActive());
            if (enginePath) {
                QVERIFY(rig.whisperEngine);
                QCOMPARE(rig.whisperEngine->startCalls, 1);
                QVERIFY(!rig.whisperEngine->recording);
            } else {
                QVERIFY(!rig.audio.inputs.constLast() || !rig.audio.inputs.constLast()->running);
            }
        } else {
            QCOMPARE(rig.manager->hasActiveSession(), state != u"idle");
            QCOMPARE(rig.manager->isRecording(), state == u"recording");
        }
    }

    void autoStop_data()
    {
        QTest::addColumn<bool>("enginePath");
        QTest::addRow("direct: results move the silence start") << false;
        // A timeout counted from the press cut the user off mid-sentence.
        QTest::addRow("engine: partial results move the silence start too") << true;
    }
    void autoStop()
    {
        QFETCH(bool, enginePath);
        Rig rig;
        QTRY_VERIFY(rig.ready());
        if (enginePath) {
            rig.useEnginePath();
        }
        rig.settings.setRecordingMode(RecordingMode::pressOnceWithTimeout);
        rig.settings.setAutoStopTimeout(3.0);
        const QDateTime start = rig.clock;
        rig.tap();
        QTRY_VERIFY(rig.manager->isRecording());
        QVERIFY(rig.manager->isAutoStopTimerActive());
        rig.clock = start.addMSecs(2000);
        if (enginePath) {
            rig.whisperEngine->sendPartial(u"hello"_qs);
        } else {
            rig.recognizer.sendResult(u" hello "_qs, false);
        }
        QTRY_COMPARE(rig.manager->transcribedText(), u"hello"_qs);
        // Ticks are waited for, not a time: on a loaded machine a fixed wait can pass untested.
        auto *timer = rig.manager->findChild<QTimer *>(u"autoStopTimer"_qs);
        QVERIFY(timer);
        QSignalSpy ticks(timer, &QTimer::timeout);
        rig.clock = start.addMSecs(3500);
        QVERIFY(ticks.wait(5000));
        // A result came at 2 s: 1.5 s of silence is no timeout on either path.
        QVERIFY(rig.manager->isRecording());
        rig.clock = start.addMSecs(5100);
        QTRY_VERIFY_WITH_TIMEOUT(!rig.manager->isRecording(), 2000);
        QVERIFY(!rig.manager->isAutoStopTimerActive());

        // A later manual-mode session never stops by itself.
        QTRY_COMPARE(rig.manager->processingCount(), 0);
        rig.settings.setRecordingMode(RecordingMode::manualStop);
        rig.tap();
        QTRY_VERIFY(rig.manager->isRecording());
        rig.clock = start.addSecs(60);
        QTest::qWait(AudioManager::autoStopTickMs + 150);
        QVERIFY(rig.manager->isRecording());
        QVERIFY(!timer->isActive());
    }

    void noTextFieldLeavesNoSessionOrTimer()
    {
        Rig rig;
        QTRY_VERIFY(rig.ready());
        rig.settings.setRecordingMode(RecordingMode::pressOnceWithTimeout);
        rig.accessibility.elements.remove(editorPid); // the focus is on no text field
        rig.tap();
        QVERIFY(!rig.manager->hasActiveSession());
        QVERIFY(!rig.manager->isAutoStopTimerActive());
        QCOMPARE(rig.overlay.warningMessage(), std::optional<QString>(AudioManager::noTextFieldAtStartMessage));
    }

    // A program busy at the press (its field found, then no answer) is no "no text field": the
    // recording starts while it is still busy, so what the user says at once is recorded.
    void busyFieldAtThePressRecords_data()
    {
        QTest::addColumn<bool>("stalls"); // else its reads go unanswered at once
        QTest::newRow("its role read unanswered") << false;
        QTest::newRow("busy past the check's deadline") << true;
    }
    void busyFieldAtThePressRecords()
    {
        QFETCH(bool, stalls);
        Rig rig;
        QTRY_VERIFY(rig.ready());
        // What a late answer would say: a button, refused.
        FakeAccessibleElement button;
        button.roleValue = u"AXButton"_qs;
        button.editable = false;
        button.unansweredRoleReads = stalls ? 0 : 1;
        rig.accessibility.elements[editorPid] = button;
        rig.accessibility.stallsOnceFound = stalls;
        rig.tap();
        QTRY_VERIFY(rig.manager->isRecording());
        QVERIFY(rig.overlay.isListening());
        rig.accessibility.stallsOnceFound = false;
        Q_EMIT rig.accessibility.released();
        QCoreApplication::processEvents(); // its queued resumption, before the rig goes
        rig.tap();
        QTRY_VERIFY(!rig.manager->isRecording());
        QTRY_COMPARE(rig.manager->processingCount(), 0);
    }

    // A press while the start-up check still loads the speech model: the field is asked about at
    // the press. Later, a held shortcut's repeats keep taking the keyboard from the program, and
    // GTK then reports nothing in focus.
    void pressDuringTheStartUpCheckAsksAtThePress()
    {
        Rig rig(false, true);
        QTRY_VERIFY(rig.insertion.isAuthorized());
        rig.settings.setRecordingMode(RecordingMode::holdToSpeak);
        rig.press();
        QTRY_COMPARE(rig.accessibility.focusQueries, 1);
        // The program's field loses the focus to the repeats' grabs while the model loads.
        const FakeAccessibleElement field = rig.accessibility.elements.take(editorPid);
        rig.recognizer.releaseLoad();
        QTRY_VERIFY(rig.manager->isRecording());
        QCOMPARE(rig.overlay.warningMessage(), std::nullopt);
        rig.accessibility.elements.insert(editorPid, field);
        rig.release();
        QTRY_VERIFY(!rig.manager->isRecording());
        QTRY_COMPARE(rig.manager->processingCount(), 0);
    }

    void directAudioFailureWarnsAndLeavesNoTimer()
    {
        Rig rig;
        QTRY_VERIFY(rig.ready());
        rig.settings.setRecordingMode(RecordingMode::pressOnceWithTimeout);
        rig.audio.nextStartError = u"device busy"_qs;
        rig.tap();
        QTRY_VERIFY(rig.overlay.warningMessage().has_value());
        QVERIFY(rig.overlay.warningMessage()->contains(u"device busy"_qs));
        QVERIFY(!rig.overlay.isListening());
        QVERIFY(!rig.manager->hasActiveSession());
        QVERIFY(!rig.manager->isRecording());
        QVERIFY(!rig.manager->isAutoStopTimerActive());
        // The next press starts normally.
        rig.tap();
        QTRY_VERIFY(rig.manager->isRecording());
    }

    void stopsThePathItStartedOn()
    {
        Rig rig;
        QTRY_VERIFY(rig.ready());
        rig.tap();
        QTRY_VERIFY(rig.manager->isRecording());
        QVERIFY(rig.audio.inputs.constLast()->running);
        rig.useEnginePath(); // the model finishes loading mid-session
        QVERIFY(rig.manager->shouldUseWhisper());
        rig.tap();
        QTRY_VERIFY(!rig.manager->isRecording());
        QVERIFY(!rig.audio.inputs.constLast() || !rig.audio.inputs.constLast()->running);
        QTRY_COMPARE(rig.manager->processingCount(), 0);
    }

    void finishing_data()
    {
        QTest::addColumn<bool>("offline");
        QTest::addColumn<QString>("spoken");
        QTest::addColumn<QString>("failure"); // "", an error code name, "other" or "empty"
        QTest::addColumn<QString>("inserted");
        QTest::addColumn<QString>("warning");
        QTest::addColumn<QString>("errorType");
        QTest::addColumn<qint64>("words");

        const QString spoken = u"send teh report"_qs;
        const QString raw = u"send the report "_qs;
        QTest::newRow("offline: dictionary applied, one space, no backend") << true << spoken << "" << raw << ""
                                                                            << "" << qint64(3);
        QTest::newRow("rewritten text inserted, words counted before the rewrite") << false << spoken << ""
                                                                                   << "SEND THE REPORT RIGHT NOW "
                                                                                   << ""
                                                                                   << "" << qint64(3);
        QTest::newRow("network timeout inserts the text before the rewrite")
            << false << spoken << "networkTimeout" << raw << ""
            << "network_timeout" << qint64(3);
        QTest::newRow("rate limited") << false << spoken << "rateLimited" << raw << ""
                                      << "rate_limited" << qint64(3);
        QTest::newRow("invalid response") << false << spoken << "invalidResponse" << raw << ""
                                          << "invalid_response" << qint64(3);
        QTest::newRow("no API key") << false << spoken << "noAPIKey" << raw << ""
                                    << "no_api_key" << qint64(3);
        QTest::newRow("server error") << false << spoken << "serverError" << raw << ""
                                      << "server_error" << qint64(3);
        QTest::newRow("no valid target keeps the words: inserted as dictated, and told")
            << false << spoken << "noValidTarget" << raw << SessionFinisher::noTextFieldMessage << "no_valid_target"
            << qint64(3);
        QTest::newRow("update required keeps the words: inserted as dictated, and told")
            << false << spoken << "forceUpdateRequired" << raw << SessionFinisher::updateRequiredMessage
            << "force_update_required" << qint64(3);
        QTest::newRow("other error inserts, then something went wrong")
            << false << spoken << "other" << raw << SessionFinisher::somethingWentWrongMessage << "" << qint64(3);
        QTest::newRow("empty rewrite inserts the text before it, not a lone space")
            << false << spoken << "empty" << raw << ""
            << "invalid_response" << qint64(3);
        QTest::newRow("empty session only hides the overlay") << false << ""
                                                              << ""
                                                              << ""
                                                              << ""
                                                              << "" << qint64(0);
    }
    void finishing()
    {
        QFETCH(bool, offline);
        QFETCH(QString, spoken);
        QFETCH(QString, failure);
        QFETCH(QString, inserted);
        QFETCH(QString, warning);
        QFETCH(QString, errorType);
        QFETCH(qint64, words);
        Rig rig;
        QTRY_VERIFY(rig.ready());
        rig.dictionary.addEntry(u"teh"_qs, u"the"_qs);
        rig.settings.setOfflineModeEnabled(offline);
        rig.rewriteWith([&rig, failure](QString text, QString) -> QCoro::Task<QString> {
            ++rig.enhanceCalls;
            co_await QCoro::sleepFor(10ms);
            if (failure == u"other") {
                throw std::runtime_error("unexpected");
            }
            if (failure == u"empty") {
                co_return QString();
            }
            if (!failure.isEmpty()) {
                const auto code = QMetaEnum::fromType<Code>().keyToValue(failure.toUtf8().constData());
                throw AIProcessingError(Code(code), u"HTTP 500: x"_qs);
            }
            co_return text.toUpper() + u" RIGHT NOW"_qs;
        });
        QSignalSpy finished(rig.manager.get(), &AudioManager::sessionFinished);
        rig.tap();
        QTRY_VERIFY(rig.manager->isRecording());
        if (!spoken.isEmpty()) {
            rig.recognizer.sendResult(spoken, false);
        }
        rig.tap();
        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(rig.field(editorPid), inserted);
        QCOMPARE(rig.enhanceCalls, offline || spoken.isEmpty() ? 0 : 1);
        QCOMPARE(rig.errorTypes(), errorType.isEmpty() ? QStringList() : QStringList { errorType });
        QCOMPARE(rig.stats.totalWordsEnhanced(), words);
        if (!inserted.isEmpty()) {
            QCOMPARE(rig.manager->transcribedText(), inserted.chopped(1));
        }
        if (warning == SessionFinisher::somethingWentWrongMessage) {
            QVERIFY(!rig.overlay.warningMessage().has_value());
            QVERIFY(!rig.overlay.isProcessing());
            QTRY_COMPARE(rig.overlay.warningMessage(), std::optional<QString>(warning));
        } else if (!warning.isEmpty()) {
            QCOMPARE(rig.overlay.warningMessage(), std::optional<QString>(warning));
        } else {
            QVERIFY(!rig.overlay.warningMessage().has_value());
            QVERIFY(!rig.overlay.isProcessing());
            QVERIFY(!rig.overlay.isListening());
        }
    }

    void withoutTextProcessorInsertsAsDictated()
    {
        Rig rig;
        QTRY_VERIFY(rig.ready());
        QSignalSpy finished(rig.manager.get(), &AudioManager::sessionFinished);
        rig.tap();
        QTRY_VERIFY(rig.manager->isRecording());
        rig.recognizer.sendResult(u"hello there"_qs, false);
        rig.tap();
        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(rig.field(editorPid), u"hello there "_qs);
        QCOMPARE(rig.stats.totalWordsEnhanced(), 2);
        QVERIFY(!rig.overlay.isProcessing());
    }

    // A refused rewrite whose words land on the clipboard: the user hears of both, in turn.
    void refusedRewriteOnTheClipboardTellsBoth_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("notice");
        QTest::newRow("no valid target") << u"noValidTarget"_qs << SessionFinisher::noTextFieldMessage;
        QTest::newRow("update required") << u"forceUpdateRequired"_qs << SessionFinisher::updateRequiredMessage;
    }
    void refusedRewriteOnTheClipboardTellsBoth()
    {
        QFETCH(QString, failure);
        QFETCH(QString, notice);
        Rig rig;
        QTRY_VERIFY(rig.ready());
        rig.frontmost.frontmost
            = RunningApplication { u"com.slack.Slack"_qs, chatPid, u"Slack"_qs, quint64(chatPid) * 16 };
        rig.keyboard.available = false;
        rig.rewriteWith([failure](QString, QString) -> QCoro::Task<QString> {
            co_await QCoro::sleepFor(10ms);
            throw AIProcessingError(Code(QMetaEnum::fromType<Code>().keyToValue(failure.toUtf8().constData())));
        });
        QSignalSpy finished(rig.manager.get(), &AudioManager::sessionFinished);
        rig.tap();
        QTRY_VERIFY(rig.manager->isRecording());
        rig.recognizer.sendResult(u"hello there"_qs, false);
        rig.tap();
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 3000);
        QCOMPARE(rig.clipboard.content, std::optional<QString>(u"hello there "_qs));
        QCOMPARE(rig.overlay.warningMessage(), std::optional<QString>(SessionFinisher::leftOnClipboardMessage));
        rig.overlay.hideWarning();
        QCOMPARE(rig.overlay.warningMessage(), std::optional<QString>(notice));
    }

    // Quitting while sessions are rewritten: each is inserted before the quit, rewritten if
    // the rewrite answers in time, else as dictated; a late answer inserts nothing more.
    void quitFinishesProcessingSessions_data()
    {
        QTest::addColumn<int>("rewriteMs");
        QTest::addColumn<int>("quitWaitMs");
        QTest::addColumn<bool>("quitBeforeStop");
        QTest::addColumn<QString>("inserted");
        QTest::newRow("rewrite answers within the wait: rewritten") << 50 << 3000 << false << u"HELLO THERE "_qs;
        QTest::newRow("rewrite stalls: inserted as dictated, the late answer dropped")
            << 1500 << 100 << false << u"hello there "_qs;
        QTest::newRow("stopped once quitting began: inserted as dictated, no rewrite")
            << 1500 << 0 << true << u"hello there "_qs;
    }
    void quitFinishesProcessingSessions()
    {
        QFETCH(int, rewriteMs);
        QFETCH(int, quitWaitMs);
        QFETCH(bool, quitBeforeStop);
        QFETCH(QString, inserted);
        Rig rig;
        QTRY_VERIFY(rig.ready());
        rig.rewriteWith([&rig, rewriteMs](QString text, QString) -> QCoro::Task<QString> {
            ++rig.enhanceCalls;
            co_await QCoro::sleepFor(std::chrono::milliseconds(rewriteMs));
            co_return text.toUpper();
        });
        QSignalSpy finished(rig.manager.get(), &AudioManager::sessionFinished);
        rig.tap();
        QTRY_VERIFY(rig.manager->isRecording());
        rig.recognizer.sendResult(u"hello there"_qs, false);
        if (quitBeforeStop) {
            rig.manager->finishProcessingForQuit(quitWaitMs);
            QTest::qWait(quitWaitMs + 50);
        }
        rig.tap();
        QTRY_VERIFY(rig.manager->processingCount() == 1 || finished.size() == 1);
        if (!quitBeforeStop) {
            rig.manager->finishProcessingForQuit(quitWaitMs);
        }
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 5000);
        QCOMPARE(rig.field(editorPid), inserted);
        QCOMPARE(rig.enhanceCalls, quitBeforeStop ? 0 : 1);
        // Past the stalled rewrite's answer: nothing more reaches the field.
        QTest::qWait(rewriteMs + 200);
        QCOMPARE(rig.field(editorPid), inserted);
        QCOMPARE(rig.stats.totalWordsEnhanced(), 2);
        QVERIFY(!rig.overlay.isProcessing());
    }

    // Quitting while the user still speaks (a logout, Ctrl+Q): the session stops as if the
    // user had stopped it, and what was said goes in before the quit ends; a session still
    // starting stops once it records. The quit hears when none is left.
    void quitWhileRecordingInsertsWhatWasSaid_data()
    {
        QTest::addColumn<int>("rewriteMs");
        QTest::addColumn<int>("quitWaitMs");
        QTest::addColumn<bool>("stillStarting");
        QTest::addColumn<bool>("recognizerBusy");
        QTest::addColumn<QString>("inserted");
        QTest::newRow("recording: stopped and rewritten") << 50 << 3000 << false << false << u"HELLO THERE "_qs;
        QTest::newRow("recording, the rewrite stalls: inserted as dictated")
            << 1500 << 100 << false << false << u"hello there "_qs;
        QTest::newRow("still starting: stopped once it records, nothing more heard")
            << 50 << 3000 << true << false << QString();
        // A replay after the recogniser's process died, or a machine so busy the recogniser
        // runs far behind: it still works when the quit can wait no longer.
        QTest::newRow("recording, the recogniser still working at the quit's deadline: the words so far inserted")
            << 50 << 3000 << false << true << u"HELLO THERE "_qs;
    }
    void quitWhileRecordingInsertsWhatWasSaid()
    {
        QFETCH(int, rewriteMs);
        QFETCH(int, quitWaitMs);
        QFETCH(bool, stillStarting);
        QFETCH(bool, recognizerBusy);
        QFETCH(QString, inserted);
        Rig rig;
        QTRY_VERIFY(rig.ready());
        if (recognizerBusy) {
            // It reports progress and never ends: only the quit's deadline ends the stop's wait.
            rig.recognizer.progressEveryMs = 50;
            rig.recognizer.hangs = true;
        }
        rig.rewriteWith([rewriteMs](QString text, QString) -> QCoro::Task<QString> {
            co_await QCoro::sleepFor(std::chrono::milliseconds(rewriteMs));
            co_return text.toUpper();
        });
        if (stillStarting) {
            rig.useEnginePath();
            rig.whisperStartDelayMs = 300;
        }
        QSignalSpy changed(rig.manager.get(), &AudioManager::unfinishedCountChanged);
        rig.tap();
        if (stillStarting) {
            QTRY_VERIFY(rig.whisperEngine && rig.whisperEngine->startCalls == 1);
            QVERIFY(!rig.manager->isRecording());
        } else {
            QTRY_VERIFY(rig.manager->isRecording());
            rig.recognizer.sendResult(u"hello there"_qs, false);
        }
        QCOMPARE(rig.manager->unfinishedCount(), 1);
        rig.manager->finishProcessingForQuit(quitWaitMs, 300);
        QTRY_COMPARE_WITH_TIMEOUT(rig.manager->unfinishedCount(), 0, 5000);
        QVERIFY(changed.size() >= 1);
        QVERIFY(!rig.manager->isRecording());
        QVERIFY(!rig.manager->hasActiveSession());
        QCOMPARE(rig.field(editorPid), inserted);
        QVERIFY(!rig.overlay.isProcessing());
        if (stillStarting) {
            QVERIFY(!rig.whisperEngine->isRecording());
        }
        // A press now would only be cut off by the process's end.
        rig.tap();
        QTest::qWait(50);
        QVERIFY(!rig.manager->hasActiveSession());
    }

    // Where the text went decides what the user is told and whether the words count.
    void insertionOutcome_data()
    {
        QTest::addColumn<bool>("keyboard");
        QTest::addColumn<bool>("clipboard");
        QTest::addColumn<QString>("warning");
        QTest::addColumn<qint64>("words");
        QTest::addColumn<QString>("wmClass"); // an application that only takes pasted text
        QTest::newRow("pasted: no warning, counted") << true << true << QString() << qint64(2) << u"Slack"_qs;
        QTest::newRow("no keystroke: on the clipboard, told, counted")
            << false << true << SessionFinisher::leftOnClipboardMessage << qint64(2) << u"Slack"_qs;
        QTest::newRow("clipboard refused: told, not counted")
            << true << false << SessionFinisher::notInsertedMessage << qint64(0) << u"Slack"_qs;
        // The notice names the keys that paste in the terminal.
        QTest::newRow("no keystroke into a VTE terminal: told Ctrl+Shift+V")
            << false << true << SessionFinisher::leftOnClipboardForTerminalMessage << qint64(2) << u"Lxterminal"_qs;
        QTest::newRow("no keystroke into xterm: on the PRIMARY selection too, told Shift+Insert")
            << false << true << SessionFinisher::leftOnSelectionMessage << qint64(2) << u"XTerm"_qs;
    }
    void insertionOutcome()
    {
        QFETCH(bool, keyboard);
        QFETCH(bool, clipboard);
        QFETCH(QString, warning);
        QFETCH(qint64, words);
        QFETCH(QString, wmClass);
        Rig rig;
        QTRY_VERIFY(rig.ready());
        rig.settings.setOfflineModeEnabled(true);
        rig.frontmost.frontmost = RunningApplication { wmClass == u"Slack" ? u"com.slack.Slack"_qs : wmClass, chatPid,
            wmClass, quint64(chatPid) * 16 };
        rig.keyboard.available = keyboard;
        rig.clipboard.setTextSucceeds = clipboard;
        QSignalSpy finished(rig.manager.get(), &AudioManager::sessionFinished);
        rig.tap();
        QTRY_VERIFY(rig.manager->isRecording());
        rig.recognizer.sendResult(u"hello there"_qs, false);
        rig.tap();
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 3000);
        QCOMPARE(rig.overlay.warningMessage(), warning.isEmpty() ? std::nullopt : std::optional<QString>(warning));
        QVERIFY(!rig.overlay.isProcessing());
        QCOMPARE(rig.stats.totalWordsEnhanced(), words);
        if (words > 0 && !warning.isEmpty()) {
            QCOMPARE(rig.clipboard.content, std::optional<QString>(u"hello there "_qs));
        }
    }

    // The engine hands over its final text while it stops; the session must take it.
    void enginePathKeepsTheFinalTextOfTheStop_data()
    {
        QTest::addColumn<bool>("whisperStarts");
        QTest::newRow("on the Whisper engine") << true;
        QTest::newRow("on the system engine after the fallback") << false;
    }
    void enginePathKeepsTheFinalTextOfTheStop()
    {
        QFETCH(bool, whisperStarts);
        Rig rig;
        QTRY_VERIFY(rig.ready());
        rig.useEnginePath();
        if (!whisperStarts) {
            rig.whisperStartError = DictationError(DictationError::Code::unsupportedPlatform);
        }
        rig.settings.setOfflineModeEnabled(true);
        QSignalSpy finished(rig.manager.get(), &AudioManager::sessionFinished);
        rig.tap();
        QTRY_VERIFY(rig.manager->isRecording());
        QVERIFY(rig.activeEngine());
        QCOMPARE(rig.activeEngine()->engineName(), whisperStarts ? u"Whisper"_qs : u"Apple Dictation"_qs);
        rig.activeEngine()->sendPartial(u"send the"_qs);
        rig.activeEngine()->finalTextOnStop = u"send the report"_qs;
        rig.tap();
        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(rig.field(editorPid), u"send the report "_qs);
        QCOMPARE(rig.stats.totalWordsEnhanced(), 3);
    }

    void enginePathStartFailureWarnsAndLeavesNoTimer()
    {
        Rig rig;
        QTRY_VERIFY(rig.ready());
        rig.useEnginePath();
        rig.whisperStartError = DictationError(DictationError::Code::unsupportedPlatform);
        rig.appleEngine->startError = DictationError(DictationError::Code::microphonePermissionDenied);
        rig.settings.setRecordingMode(RecordingMode::pressOnceWithTimeout);
        rig.tap();
        QTRY_VERIFY(rig.overlay.warningMessage().has_value());
        QCOMPARE(*rig.overlay.warningMessage(),
            DictationError(DictationError::Code::microphonePermissionDenied).errorDescription());
        QVERIFY(!rig.overlay.isListening());
        QVERIFY(!rig.manager->isRecording());
        QVERIFY(!rig.manager->hasActiveSession());
        QVERIFY(!rig.manager->isAutoStopTimerActive());
        // Once the microphone is back, the next press records.
        rig.appleEngine->startError.reset();
        rig.tap();
        QTRY_VERIFY(rig.manager->isRecording());
        QVERIFY(rig.activeEngine()->recording);
    }

    // A press while the previous session's engine still stops: the new session starts once
    // that stop is over, on a running engine, and each session keeps its own words and overlay.
    void startDuringAStopWaitsForIt_data()
    {
        QTest::addColumn<bool>("enginePath");
        QTest::newRow("engine path") << true;
        QTest::newRow("direct path, recogniser still ending the first utterance") << false;
    }
    void startDuringAStopWaitsForIt()
    {
        QFETCH(bool, enginePath);
        Rig rig;
        QTRY_VERIFY(rig.ready());
        rig.settings.setOfflineModeEnabled(true);
        if (enginePath) {
            rig.useEnginePath();
        }
        rig.recognizer.finalDelayMs = 150;
        QSignalSpy finished(rig.manager.get(), &AudioManager::sessionFinished);
        rig.tap();
        QTRY_VERIFY(rig.manager->isRecording());
        if (enginePath) {
            rig.activeEngine()->stopDelayMs = 150;
            rig.activeEngine()->finalTextOnStop = u"first words here"_qs;
        } else {
            rig.recognizer.sendResult(u"first words"_qs, false);
            rig.recognizer.finalText = u"first words here"_qs;
        }
        rig.tap(); // stop
        rig.frontmost.frontmost = app(chatPid);
        rig.tap(); // start again at once
        QVERIFY(rig.manager->hasActiveSession());
        QTRY_VERIFY(rig.manager->isRecording());
        if (enginePath) {
            QVERIFY(rig.dictation->isRecording());
            QVERIFY(rig.activeEngine()->recording);
        } else {
            QVERIFY(rig.audio.inputs.constLast()->running);
        }
        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(rig.field(editorPid), u"first words here "_qs);
        // The first session's end left the second's "Listening..." alone.
        QVERIFY(rig.overlay.isListening());
        QVERIFY(rig.manager->isRecording());

        if (enginePath) {
            rig.activeEngine()->finalTextOnStop = u"second words"_qs;
        } else {
            rig.recognizer.finalText.clear();
            rig.recognizer.sendResult(u"second words"_qs, false);
        }
        rig.tap();
        QTRY_COMPARE(finished.size(), 2);
        QCOMPARE(rig.field(chatPid), u"second words "_qs);
        QCOMPARE(rig.field(editorPid), u"first words here "_qs);
        QCOMPARE(rig.stats.totalWordsEnhanced(), 5);
    }

    // A press while the previous session's recogniser is still 2 s behind: "Listening..." shows
    // only once this session's capture runs, never while words would go unrecorded.
    void listeningShowsOnlyOnceCaptureRuns_data()
    {
        QTest::addColumn<bool>("enginePath");
        QTest::newRow("direct path") << false;
        QTest::newRow("engine path") << true;
    }
    void listeningShowsOnlyOnceCaptureRuns()
    {
        QFETCH(bool, enginePath);
        Rig rig(true);
        QTRY_VERIFY(rig.ready());
        rig.settings.setOfflineModeEnabled(true);
        if (enginePath) {
            rig.useEnginePath();
            rig.whisperStartError = DictationError(DictationError::Code::unsupportedPlatform);
        }
        rig.recognizer.finalDelayMs = 2000;
        QList<bool> captureRunsAtListening;
        connect(&rig.overlay, &OverlayManager::isListeningChanged, this, [&rig, &captureRunsAtListening] {
            if (rig.overlay.isListening()) {
                const auto &inputs = rig.audio.inputs;
                captureRunsAtListening << (!inputs.isEmpty() && inputs.constLast() && inputs.constLast()->running);
            }
        });
        QSignalSpy finished(rig.manager.get(), &AudioManager::sessionFinished);
        rig.tap();
        QTRY_VERIFY(rig.manager->isRecording());
        rig.recognizer.sendResult(u"first words"_qs, false);
        rig.tap(); // stop: the recogniser ends the utterance 2 s later
        rig.tap(); // start again at once
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 10000);
        QTRY_VERIFY(rig.manager->isRecording());
        QCOMPARE(captureRunsAtListening, QList<bool>({ true, true }));
        QVERIFY(rig.overlay.isListening());
        QCOMPARE(rig.field(editorPid), u"first words "_qs);
    }

    // An engine error and the user's stop overlap: the engine's final text, handed over during
    // whichever stop runs, still belongs to the session.
    void engineErrorOverlappingTheStopKeepsTheFinalText_data()
    {
        QTest::addColumn<bool>("errorFirst");
        QTest::newRow("the user stops while the error's stop runs") << true;
        QTest::newRow("an error during the user's stop") << false;
    }
    void engineErrorOverlappingTheStopKeepsTheFinalText()
    {
        QFETCH(bool, errorFirst);
        Rig rig;
        QTRY_VERIFY(rig.ready());
        rig.useEnginePath();
        rig.whisperStartError = DictationError(DictationError::Code::unsupportedPlatform);
        rig.settings.setOfflineModeEnabled(true);
        QSignalSpy finished(rig.manager.get(), &AudioManager::sessionFinished);
        rig.tap();
        QTRY_VERIFY(rig.manager->isRecording());
        FakeDictationEngine *engine = rig.activeEngine();
        QCOMPARE(engine->engineName(), u"Apple Dictation"_qs);
        engine->sendPartial(u"send the"_qs);
        engine->finalTextOnStop = u"send the report"_qs;
        engine->stopDelayMs = 200;
        const DictationError error = DictationError::transcriptionFailed(u"the recogniser failed"_qs);
        if (errorFirst) {
            engine->sendError(error);
            QTRY_COMPARE(engine->stopCalls, 1); // the error's stop is under way
            rig.tap();
        } else {
            rig.tap();
            QCOMPARE(engine->stopCalls, 1);
            engine->sendError(error);
        }
        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(rig.field(editorPid), u"send the report "_qs);
        QVERIFY(!rig.dictation->isRecording());
        QVERIFY(!rig.manager->hasActiveSession());
    }

    // The microphone goes away, or the recogniser gives up on the recording (its process died
    // twice on the same audio), while the user speaks: the session ends with what was recognised
    // so far, and the user is told why.
    void failureWhileRecordingEndsTheSessionWithItsText_data()
    {
        QTest::addColumn<bool>("enginePath");
        QTest::addColumn<bool>("recognizerFails");
        QTest::newRow("direct path, the microphone stops") << false << false;
        QTest::newRow("engine path, the microphone stops") << true << false;
        QTest::newRow("direct path, the recogniser gives up") << false << true;
        QTest::newRow("engine path, the recogniser gives up") << true << true;
    }
    void failureWhileRecordingEndsTheSessionWithItsText()
    {
        QFETCH(bool, enginePath);
        QFETCH(bool, recognizerFails);
        Rig rig(true);
        QTRY_VERIFY(rig.ready());
        rig.settings.setOfflineModeEnabled(true);
        if (enginePath) {
            rig.useEnginePath();
            rig.whisperStartError = DictationError(DictationError::Code::unsupportedPlatform);
        }
        QSignalSpy finished(rig.manager.get(), &AudioManager::sessionFinished);
        rig.tap();
        QTRY_VERIFY(rig.manager->isRecording());
        rig.recognizer.sendResult(u"send the report"_qs, false);
        QTRY_COMPARE(rig.manager->transcribedText(), u"send the report"_qs);
        const QString recognizerMessage = u"The speech recognizer stopped twice on this recording"_qs;
        if (recognizerFails) {
            rig.recognizer.sendError(recognizerMessage);
        } else {
            rig.audio.inputs.constLast()->fail(u"Connection terminated"_qs);
        }
        QTRY_COMPARE(finished.size(), 1);
        QVERIFY(!rig.manager->isRecording());
        QVERIFY(!rig.manager->hasActiveSession());
        QCOMPARE(rig.field(editorPid), u"send the report "_qs);
        const DictationError error = recognizerFails
            ? DictationError::transcriptionFailed(recognizerMessage)
            : DictationError::recordingFailed(AppleDictationEngine::microphoneStoppedMessage);
        QCOMPARE(rig.overlay.warningMessage(), std::optional<QString>(error.errorDescription()));
        // Once the microphone or the recogniser is back, the next press records.
        rig.tap();
        QTRY_VERIFY(rig.manager->isRecording());
    }

    // The recogniser stops answering once the user has stopped (its process stopped or spinning),
    // or gives up on the recording as it ends: the words recognised before are inserted and the
    // user is told why the rest is missing. With no words, the failure takes the overlay's place
    // instead of the overlay going away without a word.
    void recognizerGivingUpAtTheStopIsTold_data()
    {
        QTest::addColumn<bool>("enginePath");
        QTest::addColumn<QString>("said");
        QTest::addColumn<QString>("giveUp"); // empty: it hangs
        const QString twice = u"The speech recognizer stopped twice on this recording"_qs;
        QTest::newRow("direct path, hangs after words: the words in, the failure told")
            << false << u"send the report"_qs << QString();
        QTest::newRow("direct path, hangs before any word: the failure told") << false << QString() << QString();
        QTest::newRow("engine path, hangs after words: the words in, the failure told")
            << true << u"send the report"_qs << QString();
        QTest::newRow("engine path, hangs before any word: the failure told") << true << QString() << QString();
        QTest::newRow("direct path, gives up as the audio ends: the words in, the failure told")
            << false << u"send the report"_qs << twice;
        QTest::newRow("direct path, gives up with no words: the failure told") << false << QString() << twice;
    }
    void recognizerGivingUpAtTheStopIsTold()
    {
        QFETCH(bool, enginePath);
        QFETCH(QString, said);
        QFETCH(QString, giveUp);
        Rig rig(true);
        QTRY_VERIFY(rig.ready());
        rig.settings.setOfflineModeEnabled(true);
        AppleDictationEngine *engine = rig.manager->findChild<AppleDictationEngine *>();
        if (enginePath) {
            rig.useEnginePath();
            rig.whisperStartError = DictationError(DictationError::Code::unsupportedPlatform);
            engine = qobject_cast<AppleDictationEngine *>(rig.dictation->appleEngine());
        }
        QVERIFY(engine);
        engine->setStalledRecognizerTimeout(300ms);
        rig.recognizer.hangs = giveUp.isEmpty();
        rig.recognizer.errorAtEnd = giveUp;
        QSignalSpy finished(rig.manager.get(), &AudioManager::sessionFinished);
        rig.tap();
        QTRY_VERIFY(rig.manager->isRecording());
        if (!said.isEmpty()) {
            rig.recognizer.sendResult(said, false);
            QTRY_COMPARE(rig.manager->transcribedText(), said);
        }
        QVERIFY(rig.overlay.overlayPanel());
        bool hidden = false;
        QObject watch;
        connect(rig.overlay.overlayPanel(), &QWindow::visibleChanged, &watch, [&hidden](bool visible) {
            hidden = hidden || !visible;
        });
        rig.tap();
        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(rig.field(editorPid), said.isEmpty() ? QString() : said + u' ');
        const DictationError error = DictationError::transcriptionFailed(
            giveUp.isEmpty() ? AppleDictationEngine::recognizerStoppedAnsweringMessage : giveUp);
        QCOMPARE(rig.overlay.warningMessage(), std::optional<QString>(error.errorDescription()));
        QVERIFY(!rig.overlay.isProcessing());
        if (said.isEmpty()) {
            QVERIFY2(!hidden, "the overlay went away before the failure was told");
        }
        QVERIFY(!rig.manager->hasActiveSession());
        // The next dictation records and lands.
        rig.recognizer.hangs = false;
        rig.recognizer.errorAtEnd.clear();
        rig.overlay.hideWarning();
        rig.tap();
        QTRY_VERIFY(rig.manager->isRecording());
        rig.recognizer.sendResult(u"next words"_qs, false);
        QTRY_COMPARE(rig.manager->transcribedText(), u"next words"_qs);
        rig.tap();
        QTRY_COMPARE(finished.size(), 2);
        QVERIFY2(rig.field(editorPid).endsWith(u"next words "_qs), qPrintable(rig.field(editorPid)));
    }

    // An audio system that takes the connection and then hangs: the check gives up after its
    // bound, and a press made meanwhile says so instead of vanishing; a later press asks again.
    void pressWhileTheMicrophoneCheckHangsWarns()
    {
        Rig rig(false, false, true);
        rig.tap();
        QVERIFY(rig.manager->hasActiveSession());
        QVERIFY(!rig.manager->isRecording());
        rig.audio.answers = false;
        rig.audio.releaseCheck();
        QTRY_COMPARE(rig.overlay.warningMessage(), std::optional<QString>(AudioManager::microphoneNotAnsweringMessage));
        QVERIFY(!rig.manager->hasActiveSession());
        QVERIFY(!rig.manager->isAuthorized());

        rig.overlay.hide();
        rig.tap(); // still not answering: asked again, and told again
        QTRY_COMPARE(rig.audio.deviceChecks, 2);
        QTRY_VERIFY(!rig.manager->hasActiveSession());
        QCOMPARE(rig.overlay.warningMessage(), std::optional<QString>(AudioManager::microphoneNotAnsweringMessage));

        rig.audio.answers = true;
        rig.tap(); // the audio system answers again
        QTRY_VERIFY(rig.manager->isRecording());
        QVERIFY(rig.manager->isAuthorized());
    }

    // The audio server stopped answering after the last check, and the connection has ended (the
    // sound library gave up on it after 30 s): the capture opened at the press connects anew and
    // meets no answer. That one attempt decides the press, and the user is told the microphone
    // does not answer, not that there is none; once the server answers, the next press records.
    void pressOnAServerThatStoppedAnsweringWarnsAfterOneAttempt()
    {
        Rig rig;
        QTRY_VERIFY(rig.ready());
        rig.audio.connected = false;
        rig.audio.answers = false;
        const int attempts = rig.audio.connectionAttempts;
        rig.tap();
        QTRY_VERIFY(!rig.manager->hasActiveSession());
        QCOMPARE(rig.overlay.warningMessage(), std::optional(AudioManager::microphoneNotAnsweringMessage));
        QCOMPARE(rig.audio.connectionAttempts, attempts + 1);
        QVERIFY(!rig.recognizer.calls.contains(u"start"_qs));
        for (const auto &input : std::as_const(rig.audio.inputs)) {
            QVERIFY(!input);
        }

        rig.audio.answers = true;
        rig.overlay.hide();
        rig.tap();
        QTRY_VERIFY(rig.manager->isRecording());
    }

    // A quit while a press waits for its capture's connection to a server that does not answer
    // (up to the attempt's time-out): the press is decided at once, nothing recorded.
    void quitWhileThePressWaitsForTheAudioServer()
    {
        Rig rig;
        QTRY_VERIFY(rig.ready());
        rig.audio.connected = false;
        rig.audio.holdCheck = true;
        const int attempts = rig.audio.connectionAttempts;
        rig.tap();
        QTRY_COMPARE(rig.audio.connectionAttempts, attempts + 1);
        QVERIFY(rig.manager->hasActiveSession());
        rig.manager->finishProcessingForQuit();
        QTRY_COMPARE(rig.manager->unfinishedCount(), 0);
        QVERIFY(!rig.manager->isRecording());
        QCOMPARE(rig.audio.connectionAttempts, attempts + 1);
        QVERIFY(!rig.recognizer.calls.contains(u"start"_qs));
    }

    // Two dictations in a row through the engine manager, as the binary runs them once the
    // Whisper model is on disk: Whisper cannot record here and the system engine takes over. The
    // recogniser's final text, the only text of an engine-path session, comes after the audio
    // has ended, later than any fixed wait when the stop comes right as the speech ends.
    void enginePathDictationsInARowBothLand_data()
    {
        QTest::addColumn<int>("finalDelayMs");
        QTest::newRow("recogniser ends the utterance at once") << 0;
        QTest::newRow("recogniser still working through the last audio") << 250;
    }
    void enginePathDictationsInARowBothLand()
    {
        QFETCH(int, finalDelayMs);
        Rig rig(true);
        QTRY_VERIFY(rig.ready());
        rig.useEnginePath();
        rig.whisperStartError = DictationError(DictationError::Code::unsupportedPlatform);
        rig.settings.setOfflineModeEnabled(true);
        rig.recognizer.finalDelayMs = finalDelayMs;
        QSignalSpy finished(rig.manager.get(), &AudioManager::sessionFinished);
        const QString sentences[] = { u"send the report"_qs, u"book a meeting"_qs };
        for (const QString &sentence : sentences) {
            rig.tap();
            QTRY_VERIFY(rig.manager->isRecording());
            QCOMPARE(rig.dictation->activeEngine()->engineName(), AppleDictationEngine::name);
            rig.recognizer.sendResult(sentence.section(u' ', 0, 1), false);
            rig.recognizer.finalText = sentence;
            rig.tap();
            QTRY_COMPARE(finished.size(), &sentence == &sentences[0] ? 1 : 2);
        }
        QCOMPARE(rig.field(editorPid), u"send the report book a meeting "_qs);
        QCOMPARE(rig.stats.totalWordsEnhanced(), 6);
    }

    // A finishing session tells its own story only where no newer session shows its state.
    void finishingLeavesTheNewerSessionsOverlayAlone()
    {
        Rig rig;
        QTRY_VERIFY(rig.ready());
        rig.rewriteWith([](QString text, QString) -> QCoro::Task<QString> {
            co_await QCoro::sleepFor(20ms);
            if (text.startsWith(u"first"_qs)) {
                throw std::runtime_error("unexpected");
            }
            co_return text.toUpper();
        });
        QSignalSpy finished(rig.manager.get(), &AudioManager::sessionFinished);
        rig.tap();
        QTRY_VERIFY(rig.manager->isRecording());
        rig.recognizer.sendResult(u"first words"_qs, false);
        rig.tap();
        rig.frontmost.frontmost = app(chatPid);
        rig.tap();
        QTRY_VERIFY(rig.manager->isRecording());
        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(rig.field(editorPid), u"first words "_qs);
        // Well past the delayed warning: the second session still listens, and nothing covers it.
        QTest::qWait(SessionFinisher::fallbackWarningDelayMs + 200);
        QVERIFY(rig.overlay.isListening());
        QVERIFY(!rig.overlay.warningMessage().has_value());

        rig.recognizer.sendResult(u"second words"_qs, false);
        rig.tap();
        QTRY_COMPARE(finished.size(), 2);
        QCOMPARE(rig.field(chatPid), u"SECOND WORDS "_qs);
        // The first session's warning comes once the second is done with the overlay.
        QCOMPARE(rig.overlay.warningMessage(), std::optional<QString>(SessionFinisher::somethingWentWrongMessage));
    }

    // A slow rewrite of the first session must not send its text to the second target, and
    // the first session's end must not clear the second's text.
    void overlappingSessionsReachTheirOwnTargets()
    {
        Rig rig;
        QTRY_VERIFY(rig.ready());
        rig.rewriteWith([](QString text, QString) -> QCoro::Task<QString> {
            co_await QCoro::sleepFor(text.startsWith(u"first"_qs) ? 400ms : 10ms);
            co_return text.toUpper();
        });
        QSignalSpy finished(rig.manager.get(), &AudioManager::sessionFinished);
        rig.tap();
        QTRY_VERIFY(rig.manager->isRecording());
        rig.recognizer.sendResult(u"first words"_qs, false);
        rig.tap();
        QTRY_VERIFY(!rig.manager->isRecording());
        QCOMPARE(rig.manager->processingCount(), 1);

        rig.frontmost.frontmost = app(chatPid);
        rig.tap();
        QTRY_VERIFY(rig.manager->isRecording());
        rig.recognizer.sendResult(u"second words"_qs, false);
        rig.tap();
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 2, 3000);
        QCOMPARE(rig.field(editorPid), u"FIRST WORDS "_qs);
        QCOMPARE(rig.field(chatPid), u"SECOND WORDS "_qs);
        QCOMPARE(rig.stats.totalWordsEnhanced(), 4);
    }

    void wordCount_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("words");
        QTest::newRow("empty") << "" << qint64(0);
        QTest::newRow("only spaces") << "   " << qint64(0);
        QTest::newRow("two spaces between two words") << "a  b" << qint64(2);
        QTest::newRow("a line break does not separate") << "a\nb" << qint64(1);
        QTest::newRow("a tab does not separate") << "a\tb c" << qint64(2);
        QTest::newRow("leading and trailing spaces") << " a b c " << qint64(3);
    }
    void wordCount()
    {
        QFETCH(QString, text);
        QFETCH(qint64, words);
        QCOMPARE(::wordCount(text), words);
    }

    void estimatedTimeSaved_data()
    {
        QTest::addColumn<qint64>("words");
        QTest::addColumn<double>("seconds");
        QTest::newRow("0") << qint64(0) << 0.0;
        QTest::newRow("1") << qint64(1) << 2.0;
        QTest::newRow("10 upper edge of 2.0") << qint64(10) << 20.0;
        QTest::newRow("11 lower edge of 1.5") << qint64(11) << 16.5;
        QTest::newRow("50") << qint64(50) << 75.0;
        QTest::newRow("51 lower edge of 1.3") << qint64(51) << 66.3;
        QTest::newRow("100") << qint64(100) << 130.0;
        QTest::newRow("101 beyond 100") << qint64(101) << 121.2;
        QTest::newRow("200") << qint64(200) << 240.0;
    }
    void estimatedTimeSaved()
    {
        QFETCH(qint64, words);
        QFETCH(double, seconds);
        QCOMPARE(AudioManager::estimatedTimeSaved(words), seconds);
    }
};

int main(int argc, char *argv[])
{
    QTemporaryDir home;
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + u"/.config"_qs));
    QGuiApplication app(argc, argv);
    TestAudioManager test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_audiomanager.moc"
