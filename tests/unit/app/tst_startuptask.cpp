// The start-up's delayed model work, which runs only where Whisper runs on the processor, and
// the background preload's flag.
#include "../dictation/fakedictationengine.h"
#include "../dictation/scratchhome.h"
#include "core/analyticsmanager.h"
#include "dictation/engines/dictationmanager.h"
#include "dictation/engines/whisperdictationengine.h"
#include "dictation/engines/whisperpreload.h"
#include "dictation/modeldownloadmanager.h"
#include "dictation/whispermodeldownloadmanager.h"
#include "fakes/fakeanalyticsclient.h"
#include "fakes/fakewhisperruntime.h"
#include "localhttpserver.h"
#include "startuptask.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <memory>
#include <qcoro/qcorotask.h>

// Every test starts from objects built fresh in init: a local hub that answers 404, analytics on a
// fake client, a fake runtime, a preload and a manager. The manager receives raw pointers to the
// download manager, the analytics and the preload, so it is destroyed before the download manager
// and the runtime.
class TestStartupTask : public QObject
{
    Q_OBJECT

    std::unique_ptr<LocalHttpServer> m_hub;
    std::unique_ptr<FakeAnalyticsClient> m_client;
    std::unique_ptr<AnalyticsManager> m_analytics;
    std::unique_ptr<FakeWhisperRuntime> m_runtime;
    std::unique_ptr<WhisperModelDownloadManager> m_downloads;
    std::unique_ptr<WhisperPreload> m_preload;
    std::unique_ptr<DictationManager> m_manager;
    // Counts calls to the manager's Whisper factory and is reset whenever makeDownloadManager
    // rebuilds the manager, so a test can tell a reused engine (0) from a newly made one (1).
    int m_enginesMade = 0;

    static QString modelId()
    {
        // The lightweight model's raw identifier names both the hub paths in serveModel and the
        // on-disk folder from modelFolder.
        return ModelDownloadManager::rawValue(ModelDownloadManager::WhisperModel::lightweight);
    }

    // The hub serves the lightweight model as one small file.
    void serveModel()
    {
        const QByteArray repository = ModelDownloadManager::whisperModelRepository().toUtf8();
        const QByteArray model = modelId().toUtf8();
        // The listing request with recursive=true returns one file entry, "<model>/config.json".
        // The download then fetches that file at /<repository>/resolve/main/<model>/config.json
        // and gets "{}". Any other path gets 404.
        m_hub->setHandler([repository, model](const LocalHttpServer::Request &request) {
            LocalHttpServer::Reply reply;
            if (request.path == "/api/models/" + repository + "/tree/main/" + model + "?recursive=true") {
                reply.body = QJsonDocument(
                    QJsonArray { QJsonObject {
                        { u"type"_qs, u"file"_qs },
                        { u"path"_qs, QString::fromUtf8(model + "/config.json") },
                    } }).toJson();
            } else if (request.path == "/" + repository + "/resolve/main/" + model + "/config.json") {
                reply.body = "{}";
            } else {
                reply.status = 404;
            }
            return reply;
        });
    }

    // The delayed start-up task as the application wires it.
    void runStartupModelWork()
    {
        // The download starts before the preload, so the preload finds it already running; the
        // single listing request counted at the end of modelWorkOnlyWhereWhisperRuns depends on
        // this order.
        startWhisperModelDownload(m_downloads.get(), m_runtime.get());
        preloadWhisperEngine(m_manager.get(), m_runtime.get(), m_preload.get());
    }

    // Looks at the disk as it is now; the engine manager reads this download manager.
    void makeDownloadManager()
    {
        // The manager goes first because it holds a raw pointer to the download manager replaced
        // on the next line.
        m_manager.reset();
        // Must be called after a test writes model files or changes m_runtime->runs, since the new
        // download manager takes both into account from the start.
        m_downloads = std::make_unique<WhisperModelDownloadManager>(m_runtime.get(), m_analytics.get());
        m_enginesMade = 0;
        // The fake "Apple" engine is the manager's system engine; every Whisper engine from the
        // factory uses target language "en" and the fake runtime.
        m_manager = std::make_unique<DictationManager>(
            std::make_unique<FakeDictationEngine>(u"Apple"_qs),
            [this](ModelDownloadManager::WhisperModel model) -> DictationEngine * {
                ++m_enginesMade;
                return new WhisperDictationEngine(model, u"en"_qs, m_runtime.get());
            },
            m_downloads.get(), m_analytics.get(), m_preload.get());
    }

private Q_SLOTS:
    void init()
    {
        // Clears every model folder a previous test left, so isModelLoaded starts false.
        QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)).removeRecursively();
        // A hub without the model: every load fails.
        m_hub = std::make_unique<LocalHttpServer>();
        QVERIFY(m_hub->listen());
        m_hub->setHandler([](const LocalHttpServer::Request &) {
            LocalHttpServer::Reply reply;
            reply.status = 404;
            return reply;
        });
        // Points model downloads at this init's hub, which is a new server each time.
        qputenv("HF_ENDPOINT", m_hub->url().toString().toUtf8());
        m_client = std::make_unique<FakeAnalyticsClient>();
        m_analytics = std::make_unique<AnalyticsManager>(m_client.get());
        // The preload's own rules hold where Whisper runs.
        m_runtime = std::make_unique<FakeWhisperRuntime>();
        // The default for all tests; modelWorkOnlyWhereWhisperRuns overrides it per row and
        // rebuilds the managers.
        m_runtime->runs = true;
        m_preload = std::make_unique<WhisperPreload>(nullptr);
        makeDownloadManager();
    }

    // Tears down in dependency order: the manager holds pointers to the download manager and the
    // preload, and the download manager holds the runtime.
    void cleanup()
    {
        m_manager.reset();
        m_downloads.reset();
        m_runtime.reset();
        m_preload.reset();
    }

    // A model the engine cannot use costs hundreds of megabytes: on such a processor start-up
    // asks the hub nothing and preloads nothing. A folder left by an earlier build still sends
    // dictation down the engine path, which falls back to the system engine.
    void modelWorkOnlyWhereWhisperRuns_data()
    {
        QTest::addColumn<bool>("runs");
        QTest::addColumn<bool>("earlierModelFolder");
        QTest::newRow("processor without Whisper: no download, no preload") << false << false;
        // A config.json left on disk makes the model count as loaded even though the engine cannot
        // run here.
        QTest::newRow("processor without Whisper, earlier build's model: engine path kept") << false << true;
        QTest::newRow("processor with Whisper: model downloaded and preloaded") << true << false;
    }
    void modelWorkOnlyWhereWhisperRuns()
    {
        QFETCH(bool, runs);
        QFETCH(bool, earlierModelFolder);
        serveModel();
        const QString folder = ModelDownloadManager::modelFolder(modelId());
        if (earlierModelFolder) {
            // Writes an empty config.json, the same file serveModel would deliver, standing in for
            // an earlier download.
            QVERIFY(QDir().mkpath(folder));
            QFile config(folder + u"/config.json"_qs);
            QVERIFY(config.open(QIODevice::WriteOnly));
            config.close();
        }
        // runs is set before the managers are rebuilt, so the new download manager starts with
        // this row's value.
        m_runtime->runs = runs;
        makeDownloadManager();

        runStartupModelWork();
        if (!runs) {
            // Both would have begun at once: the attempt and the flag are set before any reply.
            QVERIFY(!m_downloads->isDownloading());
            QCOMPARE(m_downloads->attemptCount(), 0);
            QVERIFY(!m_preload->isRunning());
            QCOMPARE(m_manager->whisperEngine(), nullptr);
            QVERIFY(m_hub->requests().isEmpty());
            // With no download, the loaded state comes only from the folder on disk.
            QCOMPARE(m_downloads->isModelLoaded(), earlierModelFolder);
            QCOMPARE(m_downloads->statusText(), earlierModelFolder ? u"Loaded"_qs : u"Not Loaded"_qs);
            QCOMPARE(QDir(folder).exists(), earlierModelFolder);
            if (earlierModelFolder) {
                // The folder sends dictation down the engine path, so the factory is called once,
                // but recording continues on the Apple engine.
                QCoro::waitFor(m_manager->startDictation());
                QCOMPARE(m_enginesMade, 1);
                QVERIFY(m_manager->isRecording());
                QCOMPARE(m_manager->activeEngine()->engineName(), u"Apple"_qs);
                // Ends the session before cleanup destroys the manager.
                QCoro::waitFor(m_manager->stopDictation());
            }
            return;
        }
        // Both are checked straight after the synchronous calls, before the event loop has run.
        QVERIFY(m_downloads->isDownloading());
        QVERIFY(m_preload->isRunning());
        // The limit covers the listing, the file download and the model load through the local
        // hub.
        QTRY_VERIFY_WITH_TIMEOUT(m_downloads->isModelLoaded(), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(!m_preload->isRunning(), 15000);
        auto *engine = qobject_cast<WhisperDictationEngine *>(m_manager->whisperEngine());
        QVERIFY(engine);
        QVERIFY(engine->isModelLoaded());
        QVERIFY(QFile::exists(folder + u"/config.json"_qs));
        QCOMPARE(m_downloads->statusText(), u"Loaded"_qs);
        // One listing: the preload waited for the download that start-up began.
        QCOMPARE(m_hub->requests("/api/models/").size(), 1);
    }

    // The hub from init answers 404, so the preload creates the engine and then fails to load. The
    // flag must still clear, and the change signal must be published.
    void preloadMakesTheEngineAndClearsTheFlagOnFailure()
    {
        QSignalSpy published(m_preload.get(), &WhisperPreload::isPreloadingWhisperModelChanged);
        preloadWhisperEngine(m_manager.get(), m_runtime.get(), m_preload.get());
        QVERIFY(m_preload->isRunning());
        auto *engine = qobject_cast<WhisperDictationEngine *>(m_manager->whisperEngine());
        QVERIFY(engine);
        // A created engine uses the lightweight model and "en", as the factory in
        // makeDownloadManager sets.
        QCOMPARE(engine->modelType(), ModelDownloadManager::WhisperModel::lightweight);
        QCOMPARE(engine->targetLanguage(), std::optional<QString>(u"en"_qs));
        QTRY_VERIFY_WITH_TIMEOUT(!m_preload->isRunning(), 15000);
        QVERIFY(!engine->isModelLoaded());
        // Awaited separately from isRunning, so the test does not assume both change at the same
        // moment.
        QTRY_VERIFY(!m_preload->isPreloadingWhisperModel());
        // At least one change is required; the count may also include the change when preloading
        // began.
        QVERIFY(published.count() >= 1);
    }

    void preloadReusesAnExistingEngine()
    {
        // The manager is the engine's QObject parent, and it is installed directly, so the factory
        // is never called.
        auto *existing = new WhisperDictationEngine(
            ModelDownloadManager::WhisperModel::lightweight, u"en"_qs, m_runtime.get(), m_manager.get());
        m_manager->setWhisperEngine(existing);
        preloadWhisperEngine(m_manager.get(), m_runtime.get(), m_preload.get());
        QCOMPARE(m_manager->whisperEngine(), existing);
        QCOMPARE(m_enginesMade, 0);
        QVERIFY(m_preload->isRunning());
        QTRY_VERIFY_WITH_TIMEOUT(!m_preload->isRunning(), 15000);
    }

    // Deleting the engine while the preload runs must still end the run; otherwise the flag would
    // stay set.
    void preloadFlagClearedWhenTheEngineGoes()
    {
        preloadWhisperEngine(m_manager.get(), m_runtime.get(), m_preload.get());
        QVERIFY(m_preload->isRunning());
        delete m_manager->whisperEngine();
        QTRY_VERIFY_WITH_TIMEOUT(!m_preload->isRunning(), 15000);
    }

    // The engine in the Whisper slot is a FakeDictationEngine, not a WhisperDictationEngine; the
    // preload must still clear its running state.
    void preloadFlagClearedForAnEngineOfAnotherKind()
    {
        m_manager->setWhisperEngine(new FakeDictationEngine(u"Other"_qs, m_manager.get()));
        preloadWhisperEngine(m_manager.get(), m_runtime.get(), m_preload.get());
        QTRY_VERIFY(!m_preload->isRunning());
    }
};

TAVLEN_SCRATCH_HOME_TEST_MAIN(TestStartupTask)
#include "tst_startuptask.moc"
