// The Whisper model download (manager and runtime) against a real local HTTP server standing in
// for the model hub, and the Whisper engine's loading and start.
#include "core/analyticsmanager.h"
#include "dictation/engines/whisperdictationengine.h"
#include "dictation/engines/whisperpreload.h"
#include "dictation/modeldownloadmanager.h"
#include "dictation/whispermodeldownloadmanager.h"
#include "fakes/fakeanalyticsclient.h"
#include "localhttpserver.h"
#include "platform/linux/hubwhisperruntime.h"
#include "scratchhome.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using ModelDownloadManager::WhisperModel;

namespace
{
// Folder name under the repository; the listing path, every file path and the handler's prefix
// match are all built from it, so a listed name outside this folder matches no handler branch.
const QString model = u"openai_whisper-small"_qs;
// 64 KiB of 'w' (65536 bytes), served for every file under the model folder except config.json;
// downloadSucceeds reads the stored weight file back and compares it byte for byte.
const QByteArray weights = QByteArray(64 * 1024, 'w');
const QByteArray config = R"({"model_type":"whisper"})";

// The handler compares the whole request path, query included, so the runtime must ask for the
// listing with "?recursive=true" to get it.
QByteArray listingPath()
{
    return "/api/models/" + ModelDownloadManager::whisperModelRepository().toUtf8() + "/tree/main/" + model.toUtf8()
        + "?recursive=true";
}
// With an empty path this yields the bare resolve prefix, which hostileFileNamesAreRefused uses to
// check that no file was requested.
QByteArray filePath(const QString &path)
{
    return "/" + ModelDownloadManager::whisperModelRepository().toUtf8() + "/resolve/main/" + path.toUtf8();
}
// The first entry is a directory with no size, so a download that fetched every entry would ask
// for a folder; each file entry claims a size of 10 whatever body the handler later serves for it.
QByteArray listing(const QStringList &files)
{
    QJsonArray entries { QJsonObject {
        { u"type"_qs, u"directory"_qs }, { u"path"_qs, model + u"/AudioEncoder.mlmodelc"_qs } } };
    for (const QString &file : files) {
        entries.append(QJsonObject { { u"type"_qs, u"file"_qs }, { u"path"_qs, file }, { u"size"_qs, 10 } });
    }
    return QJsonDocument(entries).toJson(QJsonDocument::Compact);
}
// The tests expect the last part of this path to be the model name: downloadSucceeds checks that
// its parent holds only an entry named after the model.
QString folder()
{
    return ModelDownloadManager::modelFolder(WhisperModel::lightweight);
}
// Hidden files are included so a leftover dot file from a partial download still shows up, and the
// list is sorted so it can be compared with a literal list; a missing root gives an empty list.
QStringList filesUnder(const QString &root)
{
    QStringList files;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        files << QDir(root).relativeFilePath(it.next());
    }
    files.sort();
    return files;
}
}

class TestWhisperModels : public QObject
{
    Q_OBJECT

    LocalHttpServer *m_hub = nullptr;
    // When set, the listing answers 500 with an error body, the failure that
    // threeFailuresThenRetry and failedPreloadClearsTheFlag rely on.
    bool m_listingFails = false;
    // Passed to LocalHttpServer as the truncate flag of every weight reply;
    // interruptedDownloadIsNotLoaded expects the download to fail with it set.
    bool m_truncateWeights = false;
    // The names the listing reports; init restores the two valid files because
    // hostileFileNamesAreRefused appends one more.
    QStringList m_files;

    // Drops the "client" property from every event so the comparisons below match on the remaining
    // properties alone.
    QList<std::pair<QString, QVariantMap>> events(const FakeAnalyticsClient &client)
    {
        QList<std::pair<QString, QVariantMap>> list;
        for (const auto &event : client.events()) {
            QVariantMap properties = event.properties;
            properties.remove(u"client"_qs);
            list.append({ event.type, properties });
        }
        return list;
    }

private Q_SLOTS:
    void init()
    {
        // Removing the documents location makes each test start with no model on disk, which the
        // "Not Loaded" checks and the empty-folder checks depend on.
        QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)).removeRecursively();
        m_listingFails = false;
        m_truncateWeights = false;
        m_files = { model + u"/config.json"_qs, model + u"/AudioEncoder.mlmodelc/weights/weight.bin"_qs };
        // Parented to the test object and deleted in cleanup, so each test gets a fresh server
        // with an empty request log.
        m_hub = new LocalHttpServer(this);
        QVERIFY(m_hub->listen());
        // The endpoint variable is set before any runtime is built in a test, pointing the hub
        // downloads at this server's address.
        qputenv("HF_ENDPOINT", m_hub->url().toString().toUtf8());
        m_hub->setHandler([this](const LocalHttpServer::Request &request) {
            LocalHttpServer::Reply reply;
            // config.json is matched before the prefix branch because its path also starts with
            // the model prefix and would otherwise be served the weights.
            if (request.path == listingPath()) {
                reply.status = m_listingFails ? 500 : 200;
                reply.body = m_listingFails ? QByteArray("{\"error\":\"busy\"}") : listing(m_files);
            } else if (request.path == filePath(model + u"/config.json"_qs)) {
                reply.body = config;
            } else if (request.path.startsWith(filePath(model))) {
                reply.body = weights;
                reply.contentType = "application/octet-stream";
                reply.truncate = m_truncateWeights;
            } else {
                // Everything else gets 404, e.g. a file in another model's folder.
                reply.status = 404;
            }
            return reply;
        });
    }
    void cleanup()
    {
        delete m_hub;
        m_hub = nullptr;
    }

    void downloadSucceeds()
    {
        FakeAnalyticsClient client;
        AnalyticsManager analytics(&client);
        HubWhisperRuntime runtime;
        WhisperModelDownloadManager manager(&runtime, &analytics);
        QCOMPARE(manager.statusText(), u"Not Loaded"_qs);
        QCOMPARE(manager.status(), WhisperModelDownloadManager::Status::NotLoaded);

        manager.startDownloadIfNeeded();
        QVERIFY(manager.isDownloading());
        QCOMPARE(manager.statusText(), u"Downloading..."_qs);
        QCOMPARE(manager.status(), WhisperModelDownloadManager::Status::Downloading);
        QVERIFY(!manager.canRetry());
        manager.startDownloadIfNeeded(); // ignored while an attempt runs

        // QTRY_VERIFY polls with its default timeout of 5 seconds while the event loop runs the
        // download.
        QTRY_VERIFY(manager.isModelLoaded());
        QCOMPARE(manager.downloadProgress(), 1.0);
        QCOMPARE(manager.statusText(), u"Loaded"_qs);
        QCOMPARE(manager.status(), WhisperModelDownloadManager::Status::Loaded);
        // Progress stays at 1.0 right after loading and only later drops back to 0, so this check
        // polls.
        QTRY_COMPARE(manager.downloadProgress(), 0.0);
        QCOMPARE(manager.attemptCount(), 1);
        // One listing request shows that the second startDownloadIfNeeded above did not start a
        // second attempt.
        QCOMPARE(m_hub->requests(listingPath()).size(), 1);

        // The files sit in the model folder and nothing else was left beside it.
        QCOMPARE(
            filesUnder(folder()), (QStringList { u"AudioEncoder.mlmodelc/weights/weight.bin"_qs, u"config.json"_qs }));
        QFile weightFile(folder() + u"/AudioEncoder.mlmodelc/weights/weight.bin"_qs);
        QVERIFY(weightFile.open(QIODevice::ReadOnly));
        QCOMPARE(weightFile.readAll(), weights);
        // Only the model folder is left in its parent, so no temporary or partial folder remained
        // beside it.
        QCOMPARE(QDir(folder() + u"/.."_qs).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
            QStringList { model });

        // On the first attempt retries is 0: retries is always attempt minus one, out of 3
        // attempts at most.
        const QVariantMap first { { u"attempt"_qs, 1 }, { u"max_attempts"_qs, 3 }, { u"retries"_qs, 0 } };
        QVariantMap succeeded = first;
        succeeded.insert(u"first_attempt_success"_qs, true);
        QCOMPARE(events(client),
            (QList<std::pair<QString, QVariantMap>> {
                { u"Whisper Download Started"_qs, first }, { u"Whisper Download Succeeded"_qs, succeeded } }));

        // A new manager finds the model on disk and downloads nothing.
        client.clear();
        // A second manager sharing the runtime finds the files on disk, reports loaded at once and
        // sends no events.
        WhisperModelDownloadManager later(&runtime, &analytics);
        QVERIFY(later.isModelLoaded());
        later.startDownloadIfNeeded();
        QVERIFY(!later.isDownloading());
        QVERIFY(client.events().isEmpty());
    }

    void threeFailuresThenRetry()
    {
        m_listingFails = true;
        FakeAnalyticsClient client;
        AnalyticsManager analytics(&client);
        HubWhisperRuntime runtime;
        WhisperModelDownloadManager manager(&runtime, &analytics);
        manager.startDownloadIfNeeded();
        // Three failed attempts can take longer than the 5-second default, hence the 10-second
        // timeout.
        QTRY_VERIFY_WITH_TIMEOUT(manager.canRetry(), 10000);
        QCOMPARE(manager.attemptCount(), 3);
        QCOMPARE(manager.statusText(), u"Failed"_qs);
        QCOMPARE(manager.status(), WhisperModelDownloadManager::Status::Failed);
        QCOMPARE(manager.downloadError(), u"The model hub answered with status 500"_qs);
        QCOMPARE(manager.downloadProgress(), 0.0);
        // Three listing requests and nothing else: each attempt stopped at the listing.
        QCOMPARE(m_hub->requests(listingPath()).size(), 3);
        manager.startDownloadIfNeeded(); // all attempts used: nothing happens
        QVERIFY(!manager.isDownloading());

        QStringList names;
        QList<bool> willRetry;
        QList<int> attempts;
        for (const auto &[name, properties] : events(client)) {
            names << name;
            attempts << properties.value(u"attempt"_qs).toInt();
            if (name.endsWith(u"Failed"_qs)) {
                willRetry << properties.value(u"will_retry"_qs).toBool();
                // Traced for the third failure: attempt 3, retries 2.
                QCOMPARE(properties.value(u"retries"_qs).toInt(), properties.value(u"attempt"_qs).toInt() - 1);
            }
        }
        QCOMPARE(names,
            (QStringList { u"Whisper Download Started"_qs, u"Whisper Download Failed"_qs,
                u"Whisper Download Started"_qs, u"Whisper Download Failed"_qs, u"Whisper Download Started"_qs,
                u"Whisper Download Failed"_qs }));
        QCOMPARE(attempts, (QList<int> { 1, 1, 2, 2, 3, 3 }));
        // Only the last of the three failures reports that no retry follows.
        QCOMPARE(willRetry, (QList<bool> { true, true, false }));

        // The user's retry counts from 1 again.
        client.clear();
        m_listingFails = false;
        // A user retry resets the attempt count to 1 and clears the error before the download
        // runs, and its events start with a Button Clicked event.
        manager.retryDownload();
        QCOMPARE(manager.attemptCount(), 1);
        QVERIFY(!manager.hasDownloadError());
        QTRY_VERIFY(manager.isModelLoaded());
        const auto sent = client.events();
        QCOMPARE(sent.value(0).type, u"Button Clicked"_qs);
        QCOMPARE(sent.value(0).properties.value(u"button_name"_qs).toString(), u"Whisper Retry Download"_qs);
        QCOMPARE(sent.value(1).type, u"Whisper Download Started"_qs);
        QCOMPARE(sent.value(1).properties.value(u"attempt"_qs).toInt(), 1);
        QCOMPARE(sent.value(2).properties.value(u"first_attempt_success"_qs).toBool(), true);
    }

    void hostileFileNamesAreRefused_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("parent folder at the start") << u"../../../escaped.bin"_qs;
        QTest::newRow("parent folder inside the model") << model + u"/../../escaped.bin"_qs;
        QTest::newRow("absolute path") << u"/tmp/escaped.bin"_qs;
        QTest::newRow("backslashes") << model + u"\\..\\..\\escaped.bin"_qs;
        // This name lies outside the model prefix, so the handler would answer 404; the runtime
        // must refuse it from the listing alone.
        QTest::newRow("another model's folder") << u"openai_whisper-tiny/escaped.bin"_qs;
    }
    void hostileFileNamesAreRefused()
    {
        QFETCH(QString, name);
        // The hostile name comes after the two valid files, so the refusal has to happen before
        // any listed file is fetched.
        m_files << name;
        HubWhisperRuntime runtime;
        // QCoro::waitFor spins an event loop until the coroutine finishes, so the server's replies
        // are processed meanwhile.
        const WhisperLoadResult result
            = QCoro::waitFor(runtime.downloadAndLoad(model, ModelDownloadManager::whisperModelRepository(), {}));
        QVERIFY(!result.pipeline);
        QCOMPARE(result.error, u"The model hub listed an unsafe file name"_qs);
        QVERIFY(m_hub->requests(filePath(QString())).isEmpty()); // nothing fetched at all
        const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        QVERIFY(filesUnder(documents).isEmpty());
        QVERIFY(!QFile::exists(u"/tmp/escaped.bin"_qs));
    }

    void interruptedDownloadIsNotLoaded()
    {
        m_truncateWeights = true;
        HubWhisperRuntime runtime;
        const WhisperLoadResult result
            = QCoro::waitFor(runtime.downloadAndLoad(model, ModelDownloadManager::whisperModelRepository(), {}));
        QVERIFY(!result.pipeline);
        QVERIFY(!result.error.isEmpty());
        // Neither the model folder nor the partial download remains.
        QVERIFY(!QFileInfo::exists(folder()));
        QVERIFY(filesUnder(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)).isEmpty());
        FakeAnalyticsClient client;
        AnalyticsManager analytics(&client);
        // A manager built afterwards checks the disk and finds no model.
        WhisperModelDownloadManager manager(&runtime, &analytics);
        QVERIFY(!manager.isModelLoaded());
        QCOMPARE(manager.statusText(), u"Not Loaded"_qs);
    }

    // The preload engine and the manager each have their own runtime, yet between them the listing
    // and config.json are each requested once.
    void preloadAndManagerDownloadOnce()
    {
        FakeAnalyticsClient client;
        AnalyticsManager analytics(&client);
        HubWhisperRuntime runtime;
        HubWhisperRuntime preloadRuntime;
        WhisperModelDownloadManager manager(&runtime, &analytics);
        WhisperDictationEngine engine(WhisperModel::lightweight, u"en"_qs, &preloadRuntime);
        WhisperPreload flag(nullptr);
        auto preload = flag.run(&engine);
        QVERIFY(flag.isRunning());
        manager.startDownloadIfNeeded();
        // The manager's download starts while the preload is still running; both end up loaded
        // from one download.
        QCoro::waitFor(std::move(preload));
        QVERIFY(!flag.isRunning());
        QVERIFY(engine.isModelLoaded());
        QTRY_VERIFY(manager.isModelLoaded());
        QCOMPARE(m_hub->requests(listingPath()).size(), 1);
        QCOMPARE(m_hub->requests(filePath(model + u"/config.json"_qs)).size(), 1);
        QCOMPARE(filesUnder(folder()).size(), 2);
    }

    void whisperEngineLoadsOnceAndCannotRecord()
    {
        HubWhisperRuntime runtime;
        // An existing but empty folder leads to the download.
        QVERIFY(QDir().mkpath(folder()));
        WhisperDictationEngine engine(WhisperModel::lightweight, u"en"_qs, &runtime);
        QCOMPARE(engine.engineName(), whisperEngineName);
        QCOMPARE(engine.decodingOptions().language, std::optional<QString>(u"en"_qs));
        QCOMPARE(QCoro::waitFor(engine.loadModel()), std::nullopt);
        QCOMPARE(m_hub->requests(listingPath()).size(), 1);
        QVERIFY(engine.isModelLoaded());
        // The folder is removed to show that a second load keeps the engine's loaded state without
        // looking at the disk or asking the hub.
        QDir(folder()).removeRecursively();
        QCOMPARE(QCoro::waitFor(engine.loadModel()), std::nullopt); // loaded already: disk untouched
        QCOMPARE(m_hub->requests(listingPath()).size(), 1);

        // Starting to record is refused even with the model loaded, and the engine does not switch
        // to recording.
        const auto error = QCoro::waitFor(engine.startRecording());
        QVERIFY(error);
        QCOMPARE(error->errorDescription(), u"Whisper dictation is not available on this processor."_qs);
        QVERIFY(!engine.isRecording());
    }

    void failedPreloadClearsTheFlag()
    {
        m_listingFails = true;
        HubWhisperRuntime runtime;
        WhisperPreload preload(nullptr);
        QSignalSpy changes(&preload, &WhisperPreload::isPreloadingWhisperModelChanged);
        auto *engine = new WhisperDictationEngine(WhisperModel::lightweight, u"en"_qs, &runtime);
        // The preloading flag follows the running state, but later, so it is polled.
        preload.setRunning(true);
        QTRY_VERIFY(preload.isPreloadingWhisperModel());
        QCoro::waitFor(preload.run(engine));
        QVERIFY(!preload.isRunning());
        QVERIFY(!engine->isModelLoaded());
        QTRY_VERIFY(!preload.isPreloadingWhisperModel());
        // Exactly two changes: on when running starts, off once the failed preload ends.
        QCOMPARE(changes.count(), 2);

        // An engine gone before the task runs: the flag is cleared and nothing is fetched.
        m_hub->clearRequests();
        preload.setRunning(true);
        // The QPointer is null once the engine is deleted, so run receives a null engine and must
        // only clear the flag.
        QPointer<WhisperDictationEngine> gone(engine);
        delete engine;
        QCoro::waitFor(preload.run(gone));
        QVERIFY(!preload.isRunning());
        QVERIFY(m_hub->requests().isEmpty());
    }
};

TAVLEN_SCRATCH_HOME_TEST_MAIN(TestWhisperModels)
#include "tst_whispermodels.moc"
