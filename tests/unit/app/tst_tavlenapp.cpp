// The application's quit (Ctrl+Q, a logout's SIGTERM) over the composition root on fakes: what
// the user is saying or has dictated is inserted before the process ends, and a rewritten
// selection being pasted (over a private session bus, against a local backend) keeps the quit
// waiting until the user's clipboard is back.
#include "core/settingsmanager.h"
#include "core/shortcutname.h"
#include "dependencycontainer.h"
#include "dictation/session/audiomanager.h"
#include "fakes/dictationservices.h"
#include "fakes/fakeplatform.h"
#include "localhttpserver.h"
#include "tavlenapp.h"
#include "text/servicemanager.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingReply>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

namespace
{
constexpr qint64 editorPid = 4101;

// Runs the event loop as main() does until the application quits; 1 when it did not within
// the limit.
int runUntilQuit(int limitMs)
{
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, qApp, [] {
        QCoreApplication::exit(1); // ends the loop without a quit request
    });
    limit.start(limitMs);
    return QCoreApplication::exec();
}
}

class TestTavlenApp : public QObject
{
    Q_OBJECT

    QProcess m_busDaemon;
    QString m_busAddress;
    LocalHttpServer m_backend;

private Q_SLOTS:
    void initTestCase()
    {
        m_busDaemon.start(u"dbus-daemon"_qs, { u"--session"_qs, u"--nofork"_qs, u"--print-address=1"_qs });
        QVERIFY2(m_busDaemon.waitForStarted(), "dbus-daemon is missing");
        QTRY_VERIFY(m_busDaemon.canReadLine());
        m_busAddress = QString::fromUtf8(m_busDaemon.readLine()).trimmed();
        QVERIFY(!m_busAddress.isEmpty());
        m_backend.setHandler([](const LocalHttpServer::Request &) {
            LocalHttpServer::Reply reply;
            reply.body = R"({"enhancedText":"Better text."})";
            return reply;
        });
        QVERIFY(m_backend.listen());
        // Read once per process, when the first rewrite is asked for.
        qputenv("TAVLEN_BACKEND_URL", m_backend.url().toString().toUtf8());
    }

    void cleanupTestCase()
    {
        m_busDaemon.terminate();
        m_busDaemon.waitForFinished(5000);
    }

    // Ctrl+Q or a logout while the user still speaks: the dictation stops as if the user had
    // stopped it, its words reach the field, and then the application quits, also when the
    // recogniser is still working on the words (a replay after its process died) at the quit's
    // bound.
    void quitWhileRecordingInsertsWhatWasSaid_data()
    {
        QTest::addColumn<bool>("recognizerBusy");
        QTest::newRow("the recogniser ends at once") << false;
        QTest::newRow("the recogniser still works at the quit's bound: the words so far") << true;
    }
    void quitWhileRecordingInsertsWhatWasSaid()
    {
        QFETCH(bool, recognizerBusy);
        FakePlatform platform;
        if (recognizerBusy) {
            platform.recognizer.progressEveryMs = 50;
            platform.recognizer.hangs = true;
        }
        platform.accessibility.trusted = true;
        platform.frontmost.frontmost
            = RunningApplication { u"org.example.Editor"_qs, editorPid, u"Editor"_qs, quint64(editorPid) * 16 };
        platform.accessibility.elements.insert(editorPid, DictationServices::textField());
        TavlenApp tavlen(platform.backends());
        DefaultDependencyContainer &services = *tavlen.services();
        services.settingsManager()->setOfflineModeEnabled(true);
        AudioManager &audio = *services.audioManager();
        QTRY_VERIFY(audio.isAuthorized() && services.accessibility()->isAuthorized());

        platform.shortcuts.press(startVoiceRecording().defaultShortcut);
        platform.shortcuts.release(startVoiceRecording().defaultShortcut);
        QTRY_VERIFY(audio.isRecording());
        platform.recognizer.sendResult(u"hello there"_qs, false);

        // The quit shortcut's action.
        QTimer::singleShot(0, qApp, [] {
            QCoreApplication::quit();
        });
        QCOMPARE(runUntilQuit(10000), 0);
        QCOMPARE(platform.accessibility.elements[editorPid].text, std::optional(u"hello there "_qs));
        QVERIFY(!audio.hasActiveSession());
    }

    // A quit while a rewritten selection is being pasted: the quit waits for the paste, so the
    // window gets the text if it asks in time and the user's clipboard comes back either way,
    // and a window that never asks holds the quit no longer than its bound.
    void quitDuringASelectionPasteWaitsForIt_data()
    {
        QTest::addColumn<bool>("windowAsks");
        QTest::newRow("the window asks during the quit: pasted, the user's clipboard back") << true;
        // A slow window asks later, of the clipboard manager that keeps our content once we end.
        QTest::newRow("the window has not asked when the quit ends: the rewrite stays for its late paste") << false;
    }
    void quitDuringASelectionPasteWaitsForIt()
    {
        QFETCH(bool, windowAsks);
        const QString serverName = u"tavlen-"_qs + QTest::currentDataTag();
        const QString clientName = serverName + u"-caller"_qs;
        QDBusConnection server = QDBusConnection::connectToBus(m_busAddress, serverName);
        QDBusConnection client = QDBusConnection::connectToBus(m_busAddress, clientName);
        QVERIFY(server.isConnected() && client.isConnected());
        {
            FakePlatform platform;
            platform.identity.setUser(IdentityUser { u"alice"_qs, true });
            platform.accessibility.trusted = true;
            platform.frontmost.frontmost
                = RunningApplication { u"org.example.Editor"_qs, editorPid, u"Editor"_qs, quint64(editorPid) * 16 };
            platform.clipboard.content = u"the user's clipboard"_qs;
            platform.clipboard.target = FakeClipboardService::Target::ReadsWhenTold;
            PlatformBackends backends = platform.backends();
            backends.servicesBus = server;
            TavlenApp tavlen(backends);
            DefaultDependencyContainer &services = *tavlen.services();
            QVERIFY(services.isServicesProviderRegistered());
            QTRY_VERIFY(services.accessibility()->isAuthorized());

            QDBusMessage call = QDBusMessage::createMethodCall(server.baseService(), ServiceManager::objectPath,
                ServiceManager::interfaceName, u"EnhanceSelectedText"_qs);
            call << u"bad text"_qs;
            QDBusPendingReply<QString> reply = client.asyncCall(call, 30000);
            QTRY_VERIFY_WITH_TIMEOUT(platform.clipboard.isWaitingForTarget(), 10000);
            QCOMPARE(platform.clipboard.text(), std::optional(u"Better text."_qs));
            QVERIFY(services.serviceManager()->isPasting());

            QTimer::singleShot(0, qApp, [] {
                QCoreApplication::quit();
            });
            QObject window; // what the window does ends with this case
            if (windowAsks) {
                QTimer::singleShot(300, &window, [&platform] {
                    platform.clipboard.readByTarget();
                });
            }
            QCOMPARE(runUntilQuit(10000), 0);
            QVERIFY(!services.serviceManager()->isPasting());
            QCOMPARE(
                platform.clipboard.text(), std::optional(windowAsks ? u"the user's clipboard"_qs : u"Better text."_qs));
            QCOMPARE(platform.keyboard.pasteKeystrokes, 1);
            QTRY_VERIFY(reply.isFinished());
            // The caller hears whether the selection was replaced.
            QCOMPARE(reply.isError(), !windowAsks);
        }
        QDBusConnection::disconnectFromBus(serverName);
        QDBusConnection::disconnectFromBus(clientName);
    }
};

QTEST_MAIN(TestTavlenApp)
#include "tst_tavlenapp.moc"
