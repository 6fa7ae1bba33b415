// The start-up in its order with the delayed model work, and the background preload's flag.
#include "../dictation/fakedictationengine.h"
#include "../dictation/scratchhome.h"
#include "core/analyticsmanager.h"
#include "dictation/dictationmanager.h"
#include "dictation/whisperdictationengine.h"
#include "dictation/whispermodeldownloadmanager.h"
#include "dictation/whisperpreload.h"
#include "fakes/fakeanalyticsclient.h"
#include "localhttpserver.h"
#include "platform/linux/hubwhisperruntime.h"
#include "startupsequence.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <memory>

class TestStartupSequence : public QObject
{
    Q_OBJECT

    std::unique_ptr<LocalHttpServer> m_hub;
    std::unique_ptr<FakeAnalyticsClient> m_client;
    std::unique_ptr<AnalyticsManager> m_analytics;
    std::unique_ptr<HubWhisperRuntime> m_runtime;
    std::unique_ptr<WhisperModelDownloadManager> m_downloads;
    std::unique_ptr<DictationManager> m_manager;
    // Counts calls to the engine factory, so a test can tell whether preloading built a new
    // engine.
    int m_enginesMade = 0;

private Q_SLOTS:
    void init()
    {
        // A hub without the model: every load fails.
        m_hub = std::make_unique<LocalHttpServer>();
        // listen() must succeed, or the hub address set below would point nowhere.
        QVERIFY(m_hub->listen());
        // Every request gets a 404, so any model download or load fails.
        m_hub->setHandler([](const LocalHttpServer::Request &) {
            LocalHttpServer::Reply reply;
            reply.status = 404;
            return reply;
        });
        // Points the hub endpoint environment variable at the local server, so downloads go to it.
        qputenv("HF_ENDPOINT", m_hub->url().toString().toUtf8());
        m_client = std::make_unique<FakeAnalyticsClient>();
        m_analytics = std::make_unique<AnalyticsManager>(m_client.get());
        m_runtime = std::make_unique<HubWhisperRuntime>();
        m_downloads = std::make_unique<WhisperModelDownloadManager>(m_runtime.get(), m_analytics.get());
        m_enginesMade = 0;
        // The manager gets a fake engine, a factory that counts the whisper engines it builds, the
        // download manager and analytics.
        m_manager = std::make_unique<DictationManager>(
            std::make_unique<FakeDictationEngine>(u"Apple"_qs),
            [this](ModelDownloadManager::WhisperModel model) -> DictationEngine * {
                ++m_enginesMade;
                return new WhisperDictationEngine(model, u"en"_qs, m_runtime.get());
            },
            m_downloads.get(), m_analytics.get());
        // Creates the shared preload object before the flag is reset and before tests attach spies
        // to it.
        WhisperPreload::shared();
        // Each test starts from a cleared preloading flag.
        setPreloadingWhisperModel(false);
    }

    void cleanup()
    {
        // Destroyed in dependency order: the manager uses downloads and the runtime, and downloads
        // uses the runtime.
        m_manager.reset();
        m_downloads.reset();
        m_runtime.reset();
        // Cleared again, so a flag left by a failed test does not leak into the next one.
        setPreloadingWhisperModel(false);
    }

    void stepsRunInOrderAndModelWorkWaits()
    {
        QStringList order;
        // step(name) returns a callback that appends name to order; name is captured by value so
        // each callback keeps its own.
        const auto step = [&order](const QString &name) {
            return [&order, name] {
                order << name;
            };
        };
        QElapsedTimer clock;
        qint64 downloadAfter = -1;
        StartupSequence startup;
        QSignalSpy finished(&startup, &StartupSequence::startupTaskFinished);
        clock.start();
        startup.run({ .obtainUpdater = step(u"updater"_qs),
            .configureIdentity = step(u"identity"_qs),
            .startUpdater = step(u"startUpdater"_qs),
            .obtainAnalytics = step(u"analytics"_qs),
            .obtainSettingsAndEnableLoginItem = step(u"settings"_qs),
            .startModelDownload =
                [&] {
                    downloadAfter = clock.elapsed();
                    order << u"download"_qs;
                },
            .preloadWhisperEngine = step(u"preload"_qs) });
        // The first five steps have run, in this order, before run() returns.
        QCOMPARE(order,
            (QStringList { u"updater"_qs, u"identity"_qs, u"startUpdater"_qs, u"analytics"_qs, u"settings"_qs }));
        // The two delayed steps run later from the event loop; the finished signal marks their
        // end, with a five-second limit.
        QVERIFY(finished.wait(5000));
        QCOMPARE(order.mid(5), (QStringList { u"download"_qs, u"preload"_qs }));
        // The download step must start no earlier than startupTaskDelay milliseconds after run()
        // began.
        QVERIFY2(
            downloadAfter >= StartupSequence::startupTaskDelay.count(), qPrintable(QString::number(downloadAfter)));
    }

    void preloadMakesTheEngineAndClearsTheFlagOnFailure()
    {
        QSignalSpy published(WhisperPreload::shared(), &WhisperPreload::isPreloadingWhisperModelChanged);
        // Preloading sets the flag at once, before any loading has happened.
        preloadWhisperEngine(m_manager.get(), m_runtime.get());
        QVERIFY(isPreloadingWhisperModel());
        auto *engine = qobject_cast<WhisperDictationEngine *>(m_manager->whisperEngine());
        QVERIFY(engine);
        // Preloading asks for the lightweight model with English as the target.
        QCOMPARE(engine->modelType(), ModelDownloadManager::WhisperModel::lightweight);
        QCOMPARE(engine->targetLanguage(), std::optional<QString>(u"en"_qs));
        // The hub always answers 404, so loading fails and the flag must clear within 15 seconds.
        QTRY_VERIFY_WITH_TIMEOUT(!isPreloadingWhisperModel(), 15000);
        QVERIFY(!engine->isModelLoaded());
        // The shared object's property follows the same flag.
        QTRY_VERIFY(!WhisperPreload::shared()->isPreloadingWhisperModel());
        QVERIFY(published.count() >= 1);
    }

    void preloadReusesAnExistingEngine()
    {
        auto *existing = new WhisperDictationEngine(
            ModelDownloadManager::WhisperModel::lightweight, u"en"_qs, m_runtime.get(), m_manager.get());
        m_manager->setWhisperEngine(existing);
        preloadWhisperEngine(m_manager.get(), m_runtime.get());
        QCOMPARE(m_manager->whisperEngine(), existing);
        // The existing engine is kept, and the factory is never called.
        QCOMPARE(m_enginesMade, 0);
        QVERIFY(isPreloadingWhisperModel());
        QTRY_VERIFY_WITH_TIMEOUT(!isPreloadingWhisperModel(), 15000);
    }

    void preloadFlagClearedWhenTheEngineGoes()
    {
        preloadWhisperEngine(m_manager.get(), m_runtime.get());
        QVERIFY(isPreloadingWhisperModel());
        // Deleting the engine during preloading must still clear the flag.
        delete m_manager->whisperEngine();
        QTRY_VERIFY_WITH_TIMEOUT(!isPreloadingWhisperModel(), 15000);
    }

    void preloadFlagClearedForAnEngineOfAnotherKind()
    {
        // An engine that is not a WhisperDictationEngine cannot be preloaded, so the flag ends up
        // cleared.
        m_manager->setWhisperEngine(new FakeDictationEngine(u"Other"_qs, m_manager.get()));
        preloadWhisperEngine(m_manager.get(), m_runtime.get());
        QTRY_VERIFY(!isPreloadingWhisperModel());
    }
};

TAVLEN_SCRATCH_HOME_TEST_MAIN(TestStartupSequence)
#include "tst_startupsequence.moc"
