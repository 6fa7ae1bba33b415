// The AI and models page in a real Qt Quick window over the real download manager, which fetches
// from a local HTTP server standing in for the model hub, and over start-up on this processor.
#include "../dictation/fakedictationengine.h"
#include "app/startuptask.h"
#include "core/analyticsmanager.h"
#include "core/settingsmanager.h"
#include "dictation/engines/dictationmanager.h"
#include "dictation/engines/whisperpreload.h"
#include "dictation/modeldownloadmanager.h"
#include "dictation/whispermodeldownloadmanager.h"
#include "fakes/fakeanalyticsclient.h"
#include "fakes/fakeloginitemservice.h"
#include "localhttpserver.h"
#include "platform/linux/hubwhisperruntime.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlExtensionPlugin>
#include <QQuickItem>
#include <QQuickView>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QtQuickTest/quicktest.h>
#include <memory>

// Imports the statically linked QML modules, so the page's Tavlen imports resolve from qrc in this
// test binary.
Q_IMPORT_QML_PLUGIN(Tavlen_CorePlugin)
Q_IMPORT_QML_PLUGIN(Tavlen_DictationPlugin)
Q_IMPORT_QML_PLUGIN(Tavlen_PagesPlugin)

namespace
{
// The Whisper model whose file listing the local hub answers.
const QString model = u"openai_whisper-small"_qs;

// The request path the handler matches: that model's recursive file listing on the main branch of
// the Whisper repository. Every other request gets a 500.
QByteArray listingPath()
{
    return "/api/models/" + ModelDownloadManager::whisperModelRepository().toUtf8() + "/tree/main/" + model.toUtf8()
        + "?recursive=true";
}
}

// Each test shows the page fresh in a QQuickView and drives the shared managers under it, checking
// which named items are visible and what they say.
class TestAIModelsView : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<QSettings> m_store;
    FakeLoginItemService m_loginItems;
    std::unique_ptr<SettingsManager> m_settings;
    // Records the events sent, so tests can read back what analytics went out; m_analytics sends
    // through it.
    FakeAnalyticsClient m_client;
    AnalyticsManager m_analytics { &m_client };
    std::unique_ptr<LocalHttpServer> m_hub;
    HubWhisperRuntime m_runtime;
    std::unique_ptr<WhisperModelDownloadManager> m_downloads;
    std::unique_ptr<WhisperPreload> m_preload;
    // The hub's answers to the listing, in turn.
    QList<LocalHttpServer::Reply> m_listing;

    // Loads the page from qrc into a 660 by 640 window and waits until it is exposed. Returns null
    // when the QML has errors, which are printed as warnings, or when the window never shows; each
    // test checks this with QVERIFY(view).
    std::unique_ptr<QQuickView> show()
    {
        auto view = std::make_unique<QQuickView>();
        view->engine()->addImportPath(u"qrc:/qt/qml"_qs);
        view->setResizeMode(QQuickView::SizeRootObjectToView);
        view->resize(660, 640);
        view->setSource(QUrl(u"qrc:/qt/qml/Tavlen/Pages/AIModelsView.qml"_qs));
        if (view->status() != QQuickView::Ready) {
            qWarning() << view->errors();
            return nullptr;
        }
        view->show();
        return QTest::qWaitForWindowExposed(view.get()) ? std::move(view) : nullptr;
    }

    // Finds a named item anywhere under the page's root; null when no item carries that
    // objectName.
    static QQuickItem *item(QQuickView *view, const char *name)
    {
        return view->rootObject()->findChild<QQuickItem *>(QString::fromLatin1(name));
    }
    // A missing item counts as not shown, so a check for a hidden row passes whether the row is
    // hidden or absent.
    static bool shown(QQuickView *view, const char *name)
    {
        QQuickItem *found = item(view, name);
        return found && found->isVisible();
    }
    // Reads the item's text property; empty when the item is missing.
    static QString text(QQuickView *view, const char *name)
    {
        QQuickItem *found = item(view, name);
        return found ? found->property("text").toString() : QString();
    }

    // A colour of the shared design tokens, as the page's engine holds them; invalid when missing.
    static QColor token(QQuickView *view, const QByteArray &name)
    {
        // Builds a throwaway QtObject in the page's own engine, so it reads the same DesignTokens
        // singleton the page uses; the token name is spliced into the QML source.
        QQmlComponent component(view->engine());
        component.setData(
            "import QtQuick\nimport Tavlen.Core\nQtObject { readonly property color value: DesignTokens." + name + " }",
            QUrl());
        const std::unique_ptr<QObject> reader(component.create());
        return reader ? reader->property("value").value<QColor>() : QColor();
    }

    // A 500 reply with an empty JSON body, optionally held back delayMs milliseconds so a test can
    // watch an attempt while it runs.
    static LocalHttpServer::Reply failure(int delayMs = 0)
    {
        LocalHttpServer::Reply reply;
        reply.status = 500;
        reply.body = "{}";
        reply.delayMs = delayMs;
        return reply;
    }

private Q_SLOTS:
    void init()
    {
        // Empties the documents location, so nothing a previous test wrote there is found on disk.
        QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)).removeRecursively();
        m_store = std::make_unique<QSettings>(m_dir.filePath(u"settings.ini"_qs), QSettings::IniFormat);
        // m_dir lives as long as the test object, so the same settings file would carry over
        // between tests unless cleared.
        m_store->clear();
        m_settings = std::make_unique<SettingsManager>(m_store.get(), &m_loginItems);
        // Registered as the shared instances; cleanup clears the shared pointers before the
        // objects are destroyed.
        SettingsManager::setShared(m_settings.get());
        AnalyticsManager::setShared(&m_analytics);
        m_hub = std::make_unique<LocalHttpServer>();
        QVERIFY(m_hub->listen());
        // HF_ENDPOINT points hub requests at the local server; it is set before the download
        // manager is made.
        qputenv("HF_ENDPOINT", m_hub->url().toString().toUtf8());
        m_listing.clear();
        // Queued listing replies are served in order, one per listing request. Once they run out,
        // and for any other path, the hub answers with a failure.
        m_hub->setHandler([this](const LocalHttpServer::Request &request) {
            if (request.path == listingPath() && !m_listing.isEmpty()) {
                return m_listing.takeFirst();
            }
            return failure();
        });
        m_downloads = std::make_unique<WhisperModelDownloadManager>(&m_runtime, &m_analytics);
        WhisperModelDownloadManager::setShared(m_downloads.get());
        m_preload = std::make_unique<WhisperPreload>(nullptr);
        WhisperPreload::setShared(m_preload.get());
        // Drops events sent during setup, so a test sees only those caused by showing and using
        // the page.
        m_client.clear();
    }
    void cleanup()
    {
        // The shared download manager is unregistered before it is destroyed, and the hub it talks
        // to goes after it.
        WhisperModelDownloadManager::setShared(nullptr);
        m_downloads.reset();
        m_hub.reset();
        SettingsManager::setShared(nullptr);
        m_preload.reset();
    }

    // Three failing listing replies: the download fails and tries again on its own. After the last
    // attempt it offers Retry, with the error shown in place of the status text.
    void attemptsFailuresAndRetry()
    {
        // The second attempt answers late, so the page shows it while it runs.
        m_listing = { failure(), failure(1500), failure() };
        auto view = show();
        QVERIFY(view);
        m_downloads->startDownloadIfNeeded();
        QVERIFY(shown(view.get(), "percentText"));
        QVERIFY(!shown(view.get(), "attemptRow"));

        // Between the automatic attempts: "Failed", no retry, no error row.
        QTRY_VERIFY(!m_downloads->isDownloading());
        // After the first failed attempt the status reads Failed, in the red token.
        QCOMPARE(text(view.get(), "statusText"), u"Failed"_qs);
        QVERIFY(shown(view.get(), "statusText"));
        QCOMPARE(item(view.get(), "statusText")->property("color").value<QColor>(), token(view.get(), "systemRed"));
        QVERIFY(!shown(view.get(), "retryButton"));
        QVERIFY(!shown(view.get(), "errorRow"));

        // Allows up to 5 s for the automatic second attempt to start; its 1.5 s delay keeps it
        // running long enough to see the attempt row.
        QTRY_VERIFY_WITH_TIMEOUT(m_downloads->attemptCount() == 2 && m_downloads->isDownloading(), 5000);
        QVERIFY(shown(view.get(), "attemptRow"));
        QCOMPARE(text(view.get(), "attemptRow"), u"Attempt 2/3"_qs);
        QTRY_VERIFY(!m_downloads->isDownloading());
        QVERIFY(!shown(view.get(), "retryButton"));

        // Waits up to 10 s until the manager offers a retry after the third failure.
        QTRY_VERIFY_WITH_TIMEOUT(m_downloads->canRetry(), 10000);
        QVERIFY(shown(view.get(), "retryButton"));
        QVERIFY(shown(view.get(), "errorRow"));
        QCOMPARE(text(view.get(), "errorRow"), m_downloads->downloadError());
        QVERIFY(!shown(view.get(), "statusText"));
    }

    // Showing the page sends exactly one Section Viewed event, named AI & Models. Clicking the
    // enhancement switch turns offline mode on, stores it, and changes the icon and footer.
    void sectionEventAndEnhancementSwitch()
    {
        auto view = show();
        QVERIFY(view);
        QCOMPARE(m_client.eventTypes(), QStringList { u"Section Viewed"_qs });
        QCOMPARE(m_client.events().value(0).properties.value(u"section_name"_qs).toString(), u"AI & Models"_qs);

        QQuickItem *toggle = item(view.get(), "enhancementSwitch");
        QVERIFY(toggle);
        const QPointF centre = toggle->mapToScene(QPointF(toggle->width() / 2, toggle->height() / 2));
        // A real mouse click at the switch's centre in scene coordinates, so the test goes through
        // the page's own input handling.
        QTest::mouseClick(view.get(), Qt::LeftButton, {}, centre.toPoint());
        QTRY_VERIFY(m_settings->isOfflineModeEnabled());
        // The INI store holds the bool as the text true.
        QCOMPARE(m_store->value(u"offlineMode"_qs).toString(), u"true"_qs);
        QCOMPARE(item(view.get(), "enhancementSymbol")->property("name").toString(), u"icloud.slash"_qs);
        QVERIFY(text(view.get(), "enhancementFooter").endsWith(u"Dictated words never leave your computer."_qs));

        // Switched back elsewhere: the page follows.
        m_settings->setOfflineModeEnabled(false);
        // The switch shows checked when offline mode is off, the opposite of the setting, so
        // turning offline mode off checks it again.
        QTRY_VERIFY(item(view.get(), "enhancementSwitch")->property("checked").toBool());
    }

    // The page reads the preload flag as start-up sets and clears it.
    void preparingFooterFollowsThePreload()
    {
        auto view = show();
        QVERIFY(view);
        QVERIFY(shown(view.get(), "engineFooter"));
        m_preload->setRunning(true);
        QTRY_VERIFY(shown(view.get(), "preparingRow"));
        QVERIFY(!shown(view.get(), "engineFooter"));
        m_preload->setRunning(false);
        QTRY_VERIFY(shown(view.get(), "engineFooter"));
        // Once the preload ends, the footer gives the reason Whisper is unavailable with the
        // runtime used here.
        QCOMPARE(text(view.get(), "engineFooter"), u"Whisper dictation is not available on this processor."_qs);
    }

    // Whisper does not run on this processor: start-up downloads and preloads nothing, and the
    // page says the model is not loaded and why.
    void startupOnThisProcessorLeavesTheModelNotLoaded()
    {
        // A manager with only a fake system engine and an empty Whisper factory, so start-up has
        // no Whisper engine to make.
        DictationManager manager(
            std::make_unique<FakeDictationEngine>(u"Apple"_qs), {}, m_downloads.get(), &m_analytics, m_preload.get());
        auto view = show();
        QVERIFY(view);
        // The delayed start-up task, in its order.
        startWhisperModelDownload(m_downloads.get(), &m_runtime);
        preloadWhisperEngine(&manager, &m_runtime, m_preload.get());
        // Both start-up steps return without running anything: no preload, no download and no
        // request to the hub.
        QVERIFY(!m_preload->isRunning());
        QVERIFY(!m_downloads->isDownloading());
        QVERIFY(!shown(view.get(), "percentText"));
        QVERIFY(!shown(view.get(), "preparingRow"));
        QVERIFY(!shown(view.get(), "retryButton"));
        QVERIFY(shown(view.get(), "statusText"));
        QCOMPARE(text(view.get(), "statusText"), u"Not Loaded"_qs);
        // Not Loaded uses the orange token, where Failed used red.
        QCOMPARE(item(view.get(), "statusText")->property("color").value<QColor>(), token(view.get(), "systemOrange"));
        QVERIFY(shown(view.get(), "engineFooter"));
        QCOMPARE(text(view.get(), "engineFooter"), u"Whisper dictation is not available on this processor."_qs);
        QVERIFY(m_hub->requests().isEmpty());
    }

    // An empty config.json in the lightweight model folder is enough for a newly made download
    // manager to report the model as loaded. The manager is recreated after the file is written,
    // and shared again so the page finds the new one.
    void aLoadedModelShowsTheEngineSentenceEvenWhilePreloading()
    {
        QVERIFY(QDir().mkpath(ModelDownloadManager::modelFolder(ModelDownloadManager::WhisperModel::lightweight)));
        QFile config(
            ModelDownloadManager::modelFolder(ModelDownloadManager::WhisperModel::lightweight) + u"/config.json"_qs);
        QVERIFY(config.open(QIODevice::WriteOnly));
        config.close();
        m_downloads = std::make_unique<WhisperModelDownloadManager>(&m_runtime, &m_analytics);
        WhisperModelDownloadManager::setShared(m_downloads.get());
        QVERIFY(m_downloads->isModelLoaded());

        // The preload runs, yet with the model loaded the engine footer stays and the preparing
        // row does not appear.
        m_preload->setRunning(true);
        auto view = show();
        QVERIFY(view);
        // A short wait lets the page settle, since the checks that follow are for things that must
        // not appear, and QTRY cannot wait for those.
        QTest::qWait(50);
        QVERIFY(shown(view.get(), "engineFooter"));
        QVERIFY(!shown(view.get(), "preparingRow"));
        QVERIFY(!shown(view.get(), "statusText"));
        QVERIFY(!shown(view.get(), "retryButton"));
        QVERIFY(!shown(view.get(), "attemptRow"));
        QVERIFY(shown(view.get(), "loadedRow"));
        QCOMPARE(text(view.get(), "loadedText"), u"Loaded"_qs);
    }

    // After the last failed attempt: the tile stays beside the engine's name (not centred over the
    // name and the error together), and "Retry" starts the download again.
    void failedDownloadRowAndRetry()
    {
        // Three immediate failures use up the automatic attempts. The fourth reply is delayed and
        // answers the Retry, which keeps that download running while the test looks.
        m_listing = { failure(), failure(), failure(), failure(1500) };
        auto view = show();
        QVERIFY(view);
        m_downloads->startDownloadIfNeeded();
        // Allows up to 15 s for all three attempts to fail.
        QTRY_VERIFY_WITH_TIMEOUT(m_downloads->canRetry(), 15000);
        QVERIFY(shown(view.get(), "errorRow"));
        // Waits until layout polish is done, so the geometry measured below is final.
        QTRY_VERIFY(!QQuickTest::qIsPolishScheduled(view.get()));

        QQuickItem *tile = item(view.get(), "modelTile");
        QQuickItem *name = item(view.get(), "modelName");
        QVERIFY(tile && name);
        // Vertical centres in scene coordinates; they must agree within one pixel.
        const qreal tileCentre = tile->mapToScene(QPointF(0, tile->height() / 2)).y();
        const qreal nameCentre = name->mapToScene(QPointF(0, name->height() / 2)).y();
        QVERIFY2(qAbs(tileCentre - nameCentre) <= 1.0,
            qPrintable(u"tile centred at %1, the name at %2"_qs.arg(tileCentre).arg(nameCentre)));
        // The error row starts at or below the tile's bottom edge, so it never sits beside the
        // tile.
        QVERIFY(item(view.get(), "errorRow")->mapToScene(QPointF(0, 0)).y()
            >= tile->mapToScene(QPointF(0, tile->height())).y());

        // Counts the requests seen so far, so the test can show that the retry reaches the hub
        // again.
        const int requests = int(m_hub->requests().size());
        QQuickItem *retry = item(view.get(), "retryButton");
        QVERIFY(retry && retry->isVisible());
        const QPointF centre = retry->mapToScene(QPointF(retry->width() / 2, retry->height() / 2));
        QTest::mouseClick(view.get(), Qt::LeftButton, {}, centre.toPoint());
        QTRY_VERIFY(m_downloads->isDownloading());
        QVERIFY(!shown(view.get(), "retryButton"));
        QVERIFY(shown(view.get(), "percentText"));
        // The retried download sends at least one new request.
        QTRY_VERIFY(int(m_hub->requests().size()) > requests);
    }
};

// HOME and XDG_CONFIG_HOME point at a temporary folder before the application exists, so settings
// and standard paths resolve inside it rather than in the real user's folders.
int main(int argc, char *argv[])
{
    QTemporaryDir home;
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + u"/.config"_qs));
    QGuiApplication app(argc, argv);
    TestAIModelsView test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_aimodelsview.moc"
