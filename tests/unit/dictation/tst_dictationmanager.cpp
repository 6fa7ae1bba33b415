// The engine manager with fake engines: choice of engine, the one fallback per start, events,
// published state, and the mends for overlapping starts and engine errors.
#include "core/analyticsmanager.h"
#include "dictation/engines/dictationmanager.h"
#include "dictation/engines/whisperdictationengine.h"
#include "dictation/engines/whisperpreload.h"
#include "dictation/modeldownloadmanager.h"
#include "dictation/whispermodeldownloadmanager.h"
#include "fakedictationengine.h"
#include "fakes/dictationservices.h"
#include "fakes/fakeanalyticsclient.h"
#include "fakes/fakewhisperruntime.h"
#include "scratchhome.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <qcoro/qcorotask.h>

using Code = DictationError::Code;
using ModelDownloadManager::WhisperModel;
using EngineType = DictationManager::EngineType;

// Each test slot builds its own Rig, so engines, analytics events and the manager never carry over
// between tests. The model-on-disk flag is the only state kept between tests, and cleanup resets
// it.
class TestDictationManager : public QObject
{
    Q_OBJECT

    struct Rig {
        // Members are built in declaration order, and later ones take the addresses of earlier
        // ones: analytics takes client, and downloads takes runtime and analytics. Reordering
        // these fields would hand out pointers to objects not yet built.
        FakeAnalyticsClient client;
        AnalyticsManager analytics { &client };
        FakeWhisperRuntime runtime;
        WhisperModelDownloadManager downloads { &runtime, &analytics };
        // Tests call setRunning on it to make the manager see a preload in progress.
        WhisperPreload preload { nullptr };
        // Points into the engine that was moved into the manager, so it stays valid only while
        // manager lives.
        FakeDictationEngine *apple = nullptr;
        // Every engine the factory built, in order. Its size shows whether the manager built a new
        // Whisper engine or reused one.
        QList<FakeDictationEngine *> whispers;
        // Copied into each engine when the factory builds it, so changing it later leaves existing
        // engines alone. By default every Whisper start fails, which sends the manager to the
        // system engine.
        std::optional<DictationError> whisperStartError = DictationError(Code::unsupportedPlatform);
        // Declared last, so it is destroyed first, before the downloads, analytics and preload
        // objects it was given.
        std::unique_ptr<DictationManager> manager;

        Rig()
        {
            auto appleEngine = std::make_unique<FakeDictationEngine>(u"Apple Dictation"_qs);
            apple = appleEngine.get();
            // The system engine is moved in, and Whisper engines come only from the factory
            // lambda, which captures this Rig.
            manager = std::make_unique<DictationManager>(
                std::move(appleEngine),
                [this](WhisperModel) {
                    auto *engine = new FakeDictationEngine(whisperEngineName);
                    engine->startError = whisperStartError;
                    whispers << engine;
                    return engine;
                },
                &downloads, &analytics, &preload);
        }
        // Reduces each recorded event to its type and its engine_type property. A missing property
        // reads as an empty string.
        QList<std::pair<QString, QString>> events() const
        {
            QList<std::pair<QString, QString>> list;
            for (const auto &event : client.events()) {
                list.append({ event.type, event.properties.value(u"engine_type"_qs).toString() });
            }
            return list;
        }
    };

    // The flag lives in DictationServices and is shared by every test in the process, so it must
    // be set before a Rig is built and cleared afterwards.
    static void setModelOnDisk(bool present)
    {
        QVERIFY(DictationServices::setModelOnDisk(present));
    }

private Q_SLOTS:
    // QtTest runs this after every test function, so each test starts with no model unless it sets
    // one.
    void cleanup()
    {
        setModelOnDisk(false);
    }

    void whisperFailsThenSystemEngineStarts()
    {
        setModelOnDisk(true);
        Rig rig;
        // The model must be on disk before Rig builds downloads, or the manager would skip Whisper
        // entirely.
        QVERIFY(rig.downloads.isModelLoaded());
        // The spy is attached before the start so that both the Whisper error and its clearing are
        // counted.
        QSignalSpy errors(rig.manager.get(), &DictationManager::lastErrorChanged);

        QCoro::waitFor(rig.manager->startDictation());
        QVERIFY(rig.manager->isRecording());
        QCOMPARE(rig.whispers.size(), 1);
        QCOMPARE(rig.whispers[0]->startCalls, 1);
        QCOMPARE(rig.apple->startCalls, 1);
        QVERIFY(rig.apple->recording);
        // The fallback leaves the system engine active, and currentEngine switches to it as well.
        QCOMPARE(rig.manager->activeEngine(), rig.apple);
        // The Whisper error is published, then cleared by the system engine's start.
        QCOMPARE(errors.count(), 2);
        QVERIFY(!rig.manager->lastError());
        QCOMPARE(rig.manager->currentEngine(), EngineType::appleDictation());

        QCoro::waitFor(rig.manager->stopDictation());
        QVERIFY(!rig.manager->isRecording());
        QCOMPARE(rig.apple->stopCalls, 1);

        // The next start reports the engine left by the fallback, tries Whisper again (the
        // same engine), and falls back again.
        QCoro::waitFor(rig.manager->startDictation());
        QVERIFY(rig.manager->isRecording());
        // Still one engine: the Whisper engine made on the first start is kept and started again,
        // not rebuilt.
        QCOMPARE(rig.whispers.size(), 1);
        QCOMPARE(rig.whispers[0]->startCalls, 2);
        QCOMPARE(rig.apple->startCalls, 2);
        QCoro::waitFor(rig.manager->stopDictation());

        // One Started event per start, not per engine tried. The first names whisper_lightweight,
        // the type chosen before the fallback. The second names apple_dictation, because the
        // fallback changed currentEngine.
        const QList<std::pair<QString, QString>> expected {
            { u"Dictation Started"_qs, u"whisper_lightweight"_qs },
            { u"Dictation Stopped"_qs, u"apple_dictation"_qs },
            { u"Dictation Started"_qs, u"apple_dictation"_qs },
            { u"Dictation Stopped"_qs, u"apple_dictation"_qs },
        };
        QCOMPARE(rig.events(), expected);
        // Every event, whatever its type, carries the client property mac_app.
        for (const auto &event : rig.client.events()) {
            QCOMPARE(event.properties.value(u"client"_qs).toString(), u"mac_app"_qs);
        }
    }

    // Two ways Whisper must be skipped: no model on disk, or a model on disk while a preload is
    // still running.
    void whisperSkippedWithoutModelOrWhilePreloading_data()
    {
        QTest::addColumn<bool>("modelOnDisk");
        QTest::addColumn<bool>("preloading");
        QTest::newRow("model not loaded") << false << false;
        QTest::newRow("preload running") << true << true;
    }
    void whisperSkippedWithoutModelOrWhilePreloading()
    {
        QFETCH(bool, modelOnDisk);
        QFETCH(bool, preloading);
        setModelOnDisk(modelOnDisk);
        Rig rig;
        rig.preload.setRunning(preloading);
        QSignalSpy errors(rig.manager.get(), &DictationManager::lastErrorChanged);
        QCoro::waitFor(rig.manager->startDictation());
        QVERIFY(rig.manager->isRecording());
        // The factory was never called, so no Whisper start was even attempted.
        QVERIFY(rig.whispers.isEmpty());
        QCOMPARE(rig.apple->startCalls, 1);
        // No error changes, unlike the Whisper-failure path, where the count is 2.
        QCOMPARE(errors.count(), 0);
        // The event still names whisper_lightweight, the selected type, even though the system
        // engine did the recording.
        QCOMPARE(rig.events().value(0), std::make_pair(u"Dictation Started"_qs, u"whisper_lightweight"_qs));
    }

    void existingWhisperEngineIsReusedForAnotherModel()
    {
        setModelOnDisk(true);
        Rig rig;
        FakeDictationEngine preloaded(whisperEngineName);
        preloaded.startError = DictationError(Code::unsupportedPlatform);
        // An engine installed here is used for a later start even after the model type changes, so
        // the factory is never called.
        rig.manager->setWhisperEngine(&preloaded);
        rig.manager->setCurrentEngine(EngineType::whisper(WhisperModel::highAccuracy));
        QCoro::waitFor(rig.manager->startDictation());
        QCOMPARE(preloaded.startCalls, 1);
        QVERIFY(rig.whispers.isEmpty());
        // The event takes its value from the type set just before the start:
        // whisper_high_accuracy.
        QCOMPARE(rig.events().value(0).second, u"whisper_high_accuracy"_qs);
        QCoro::waitFor(rig.manager->stopDictation());
    }

    // Whisper fails with its default error, then the system engine fails too. The manager keeps
    // the second error and stops trying.
    void bothEnginesFail()
    {
        setModelOnDisk(true);
        Rig rig;
        rig.apple->startError = DictationError(Code::microphonePermissionDenied);
        QCoro::waitFor(rig.manager->startDictation());
        QVERIFY(!rig.manager->isRecording());
        // The published error is the system engine's, not Whisper's unsupportedPlatform, because
        // it came last.
        QCOMPARE(rig.manager->lastError(), DictationError(Code::microphonePermissionDenied));
        QCOMPARE(rig.manager->lastErrorDescription(),
            u"No microphone found. Connect or switch on a microphone and try again."_qs);
        QCOMPARE(rig.whispers.value(0)->startCalls, 1);
        QCOMPARE(rig.apple->startCalls, 1); // no second fallback
        QCOMPARE(rig.manager->activeEngine(), nullptr);
        // Stopping while idle sends nothing.
        QCoro::waitFor(rig.manager->stopDictation());
        // Only the Started event from the failed start. A stop while not recording sends no
        // Stopped event.
        QCOMPARE(rig.events().size(), 1);
    }

    void engineErrorMidDictationStopsTheEngine()
    {
        Rig rig;
        // With no model on disk after cleanup, the system engine is chosen directly.
        rig.manager->setCurrentEngine(EngineType::appleDictation());
        QList<DictationError> ownerErrors;
        connect(rig.manager.get(), &DictationManager::errorOccurred, this, [&](const DictationError &error) {
            ownerErrors << error;
        });
        QCoro::waitFor(rig.manager->startDictation());
        QVERIFY(rig.apple->recording);

        rig.apple->sendError(DictationError::transcriptionFailed(u"decoder failed"_qs));
        // QTRY_VERIFY spins the event loop until the condition holds, so the manager may react to
        // the engine's error asynchronously.
        QTRY_VERIFY(!rig.manager->isRecording());
        QCOMPARE(rig.manager->lastError(), DictationError::transcriptionFailed(u"decoder failed"_qs));
        QCOMPARE(ownerErrors.size(), 1);
        // The microphone is not left live, and nothing else was started.
        QVERIFY(!rig.apple->recording);
        // The manager itself called stop on the failing engine once, and did not fall back to
        // another start.
        QCOMPARE(rig.apple->stopCalls, 1);
        QCOMPARE(rig.apple->startCalls, 1);
        // The next dictation starts normally.
        QCoro::waitFor(rig.manager->startDictation());
        QVERIFY(rig.manager->isRecording());
        QVERIFY(rig.apple->recording);
    }

    void overlappingStartsStartOnce()
    {
        Rig rig;
        rig.manager->setCurrentEngine(EngineType::appleDictation());
        // The delay keeps the first start pending, so the second call arrives while it is still
        // running.
        rig.apple->startDelayMs = 50;
        // QCoro tasks begin running as soon as they are called, so both starts are under way
        // before either is awaited.
        auto first = rig.manager->startDictation();
        auto second = rig.manager->startDictation();
        QCoro::waitFor(std::move(first));
        QCoro::waitFor(std::move(second));
        QVERIFY(rig.manager->isRecording());
        QCOMPARE(rig.apple->startCalls, 1);
        // One start event in all: the second call joined or ignored the first instead of recording
        // it again.
        QCOMPARE(rig.events().size(), 1);
        // Starting while recording changes nothing either.
        QCoro::waitFor(rig.manager->startDictation());
        QCOMPARE(rig.apple->startCalls, 1);
        QCOMPARE(rig.events().size(), 1);
    }

    void stopDuringStartStopsOnceStarted()
    {
        Rig rig;
        rig.manager->setCurrentEngine(EngineType::appleDictation());
        rig.apple->startDelayMs = 50;
        auto start = rig.manager->startDictation();
        // The stop is issued and finished while the start is still pending. The engine is stopped
        // only after its start completes, giving a Started and then a Stopped event.
        QCoro::waitFor(rig.manager->stopDictation());
        QCoro::waitFor(std::move(start));
        QVERIFY(!rig.manager->isRecording());
        QVERIFY(!rig.apple->recording);
        QCOMPARE(rig.events(),
            (QList<std::pair<QString, QString>> { { u"Dictation Started"_qs, u"apple_dictation"_qs },
                { u"Dictation Stopped"_qs, u"apple_dictation"_qs } }));
    }

    void textsAreRepublished()
    {
        Rig rig;
        rig.manager->setCurrentEngine(EngineType::appleDictation());
        QStringList partials;
        QStringList finals;
        connect(rig.manager.get(), &DictationManager::partialText, this, [&](const QString &text) {
            partials << text;
        });
        connect(rig.manager.get(), &DictationManager::finalText, this, [&](const QString &text) {
            finals << text;
        });
        QCoro::waitFor(rig.manager->startDictation());
        rig.apple->sendPartial(u"hello"_qs);
        rig.apple->sendPartial(u"hello world"_qs);
        rig.apple->sendFinal(u"hello world"_qs);
        QTRY_COMPARE(finals, QStringList { u"hello world"_qs });
        QCOMPARE(partials, (QStringList { u"hello"_qs, u"hello world"_qs }));
        // A final text clears the partial transcription: after "hello world" arrives as a final,
        // partialTranscription is empty.
        QCOMPARE(rig.manager->partialTranscription(), QString());
        QCOMPARE(rig.manager->finalTranscription(), u"hello world"_qs);
        // The final text an engine hands over during its stop reaches the owner before the
        // stop returns.
        rig.apple->finalTextOnStop = u"hello world again"_qs;
        QCoro::waitFor(rig.manager->stopDictation());
        // Checked without waiting, so the final text reached the owner before stopDictation
        // finished.
        QCOMPARE(finals.constLast(), u"hello world again"_qs);
        // A new start empties both.
        rig.apple->sendPartial(u"late"_qs);
        QCoro::waitFor(rig.manager->startDictation());
        QCOMPARE(rig.manager->partialTranscription(), QString());
        QCOMPARE(rig.manager->finalTranscription(), QString());
        // Compared without QTRY, so this final is published synchronously by sendFinal.
        rig.apple->sendFinal(u"x"_qs);
        QCOMPARE(rig.manager->finalTranscription(), u"x"_qs);
    }
};

TAVLEN_SCRATCH_HOME_TEST_MAIN(TestDictationManager)
#include "tst_dictationmanager.moc"
