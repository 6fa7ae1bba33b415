// The Services provider over a real (private) session bus, against a local backend.
#include "core/settingsmanager.h"
#include "dictation/overlay/overlaymanager.h"
#include "fakes/fakefrontmostapplicationservice.h"
#include "fakes/fakeidentityservice.h"
#include "fakes/fakeloginitemservice.h"
#include "localhttpserver.h"
#include "text/aiprocessingerror.h"
#include "text/selectionpaster.h"
#include "text/servicemanager.h"
#include "text/textprocessor.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingReply>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace
{
// Records what would be pasted where; the real paste is the insertion layer's, tested there.
class RecordingPaster : public SelectionPaster
{
public:
    // Records the text and its target, then completes at once with the failure text. The tests
    // expect an empty result to count as a landed paste; a non-empty one reaches the D-Bus caller
    // as the error message and the overlay as its warning.
    QCoro::Task<QString> pasteOver(QString text, RunningApplication target) override
    {
        pastes.append({ text, target });
        co_return failure;
    }
    // One entry per paste, in call order: the rewritten text paired with the application it was
    // aimed at. The tests compare its size before and after failures and abandoned requests to
    // show those paste nothing.
    QList<std::pair<QString, RunningApplication>> pastes;
    QString failure; // what a failed paste tells the user; empty for a paste that lands
};

// Builds a backend reply. The delay in milliseconds holds a request in flight, so a case can see
// the service busy or change the front window before the text comes back; for example, 1500 ms
// outlasts the 1000 ms the leaver case allows for the service to go idle.
LocalHttpServer::Reply reply(int status, const QByteArray &body, int delayMs = 0)
{
    LocalHttpServer::Reply r;
    r.status = status;
    r.body = body;
    r.delayMs = delayMs;
    return r;
}
}

// Drives the service through a private dbus-daemon started once per run. Each case gets two fresh
// named connections, with the service registered on one and called from the other. It also gets a
// fresh settings store, overlay, identity, local backend and processor wired to that backend, so
// no case sees another's registration, requests or warnings.
class TestServiceManager : public QObject
{
    Q_OBJECT

    QProcess m_busDaemon;
    // The address the daemon printed at start; every connection of the run, the short-lived leaver
    // included, connects to it.
    QString m_busAddress;
    QTemporaryDir m_dir;
    std::unique_ptr<QSettings> m_store;
    std::unique_ptr<FakeLoginItemService> m_loginItems;
    std::unique_ptr<SettingsManager> m_settings;
    std::unique_ptr<OverlayManager> m_overlay;
    std::unique_ptr<FakeIdentityService> m_identity;
    std::unique_ptr<LocalHttpServer> m_backend;
    std::unique_ptr<TextProcessor> m_processor;
    std::unique_ptr<ServiceManager> m_services;
    // Numbers the connection names of each case, e.g. server-1 and client-1 for the first case and
    // server-2 and client-2 for the second, so a name is never reused after its disconnect.
    int m_connections = 0;
    QString m_serverName;
    QString m_clientName;

    // Looks the connection up by the name init() gave it; it is connected only between init() and
    // cleanup().
    QDBusConnection server() const
    {
        return QDBusConnection(m_serverName);
    }

    // Calls EnhanceSelectedText on the server connection's unique name from the client connection
    // without blocking, so the case can act while the request is in flight. The 60 s D-Bus timeout
    // is longer than any wait in finished(), so a slow reply shows as a test failure rather than a
    // bus timeout.
    QDBusPendingCall call(const QString &text)
    {
        QDBusMessage message = QDBusMessage::createMethodCall(server().baseService(), ServiceManager::objectPath,
            ServiceManager::interfaceName, u"EnhanceSelectedText"_qs);
        message << text;
        return QDBusConnection(m_clientName).asyncCall(message, 60000);
    }

    // Spins the event loop for up to 20 s until the reply is in. The QTRY macro returns on
    // failure, which a function returning a reply cannot do, hence the void lambda. After a failed
    // wait, the unfinished reply is still returned and the later checks fail on it.
    static QDBusPendingReply<QString> finished(const QDBusPendingCall &pending)
    {
        QDBusPendingReply<QString> result = pending;
        [&] {
            QTRY_VERIFY_WITH_TIMEOUT(result.isFinished(), 20000);
        }();
        return result;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Test mode keeps the settings and other standard paths away from the user's own
        // locations.
        QStandardPaths::setTestModeEnabled(true);
        // --nofork keeps the daemon as this child process, and --print-address=1 writes the bus
        // address to its standard output; the first line read below is that address.
        m_busDaemon.start(u"dbus-daemon"_qs, { u"--session"_qs, u"--nofork"_qs, u"--print-address=1"_qs });
        QVERIFY2(m_busDaemon.waitForStarted(), "dbus-daemon is missing");
        QTRY_VERIFY(m_busDaemon.canReadLine());
        m_busAddress = QString::fromUtf8(m_busDaemon.readLine()).trimmed();
        QVERIFY(!m_busAddress.isEmpty());
    }

    // Terminates the daemon started in initTestCase and waits at most 5 s for it to exit.
    void cleanupTestCase()
    {
        m_busDaemon.terminate();
        m_busDaemon.waitForFinished(5000);
    }

    void init()
    {
        // Fresh connections for every case: an object path registers once per connection.
        ++m_connections;
        m_serverName = u"server-%1"_qs.arg(m_connections);
        m_clientName = u"client-%1"_qs.arg(m_connections);
        QVERIFY(QDBusConnection::connectToBus(m_busAddress, m_serverName).isConnected());
        QVERIFY(QDBusConnection::connectToBus(m_busAddress, m_clientName).isConnected());

        // The file lives in the temporary directory, which outlasts every case, so it is cleared
        // to drop the previous case's values.
        m_store = std::make_unique<QSettings>(m_dir.filePath(u"settings.ini"_qs), QSettings::IniFormat);
        m_store->clear();
        m_loginItems = std::make_unique<FakeLoginItemService>();
        m_settings = std::make_unique<SettingsManager>(m_store.get(), m_loginItems.get());
        m_overlay = std::make_unique<OverlayManager>(m_settings.get());
        m_identity = std::make_unique<FakeIdentityService>();
        // The processor needs a current user to get a token; without one it sends nothing and
        // fails with noAPIKey.
        m_identity->setUser(IdentityUser { u"alice"_qs, true });
        m_backend = std::make_unique<LocalHttpServer>();
        QVERIFY(m_backend->listen());
        m_processor = std::make_unique<TextProcessor>(m_identity.get(), m_settings.get());
        m_processor->setBaseUrl(m_backend->url());
        m_processor->setInfo({ { u"CFBundleShortVersionString"_qs, u"1.2.3"_qs } });
        // The lambda names the application type of every request; successReturnsTheRewrittenText
        // checks that it arrives as appType.
        m_services = std::make_unique<ServiceManager>(m_processor.get(), m_overlay.get(), [] {
            return u"email"_qs;
        });
        QVERIFY(m_services->registerOn(server()));
    }

    // Destroys the service before the processor it calls, and the processor before the backend and
    // identity it uses. It then drops both named connections so the next case starts on fresh
    // ones.
    void cleanup()
    {
        m_services.reset();
        m_processor.reset();
        m_backend.reset();
        m_identity.reset();
        m_overlay.reset();
        QDBusConnection::disconnectFromBus(m_serverName);
        QDBusConnection::disconnectFromBus(m_clientName);
    }

    void successReturnsTheRewrittenText_data()
    {
        // Each row is sent as the selection; a string of blanks counts as text and reaches the
        // backend as it is, unlike an empty selection.
        QTest::addColumn<QString>("selection");
        QTest::newRow("a sentence") << u"hello there"_qs;
        QTest::newRow("white space only is content, sent unchanged") << u"   "_qs;
    }

    // Besides the returned text, checks three things: exactly one request reached the backend, it
    // carried the selection unchanged with the application type, and neither the service nor the
    // overlay is left processing.
    void successReturnsTheRewrittenText()
    {
        QFETCH(QString, selection);
        m_backend->setHandler([](const LocalHttpServer::Request &) {
            return reply(200, R"({"enhancedText":"Hello there."})");
        });
        auto result = finished(call(selection));
        QVERIFY2(!result.isError(), qPrintable(result.error().message()));
        QCOMPARE(result.value(), u"Hello there."_qs);
        QCOMPARE(m_backend->requests().size(), 1);
        const QJsonObject body = QJsonDocument::fromJson(m_backend->requests().constFirst().body).object();
        QCOMPARE(body.value(u"text"_qs).toString(), selection);
        QCOMPARE(body.value(u"appType"_qs).toString(), u"email"_qs);
        QVERIFY(!m_services->isProcessing());
        QVERIFY(!m_overlay->isProcessing());
    }

    void emptySelectionIsRefused()
    {
        // A null string is refused before any request is made, with the no-text error name and its
        // fixed message, and the service never becomes busy.
        auto result = finished(call(QString()));
        QVERIFY(result.isError());
        QCOMPARE(result.error().name(), ServiceManager::noTextErrorName);
        QCOMPARE(result.error().message(), u"No text selected"_qs);
        QVERIFY(m_backend->requests().isEmpty());
        QVERIFY(!m_services->isProcessing());
    }

    void secondRequestWhileBusyIsRefused()
    {
        // The 1500 ms delay keeps the first request in flight while the second arrives. The second
        // is refused as busy and the first still completes with its text; the single backend
        // request shows the refused call never reached the backend.
        m_backend->setHandler([](const LocalHttpServer::Request &) {
            return reply(200, R"({"enhancedText":"First."})", 1500);
        });
        auto first = call(u"first"_qs);
        QTRY_VERIFY(m_services->isProcessing());
        auto second = finished(call(u"second"_qs));
        QVERIFY(second.isError());
        QCOMPARE(second.error().name(), ServiceManager::busyErrorName);
        QCOMPARE(second.error().message(), u"Enhancement already in progress"_qs);
        auto firstResult = finished(first);
        QVERIFY(!firstResult.isError());
        QCOMPARE(firstResult.value(), u"First."_qs);
        QCOMPARE(m_backend->requests().size(), 1);
    }

    void failureTexts_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("text");
        // Each row gives the status the backend answers with and the text the caller and overlay
        // should get; a status of 0 selects the case without a reachable backend.
        QTest::newRow("rate limited") << 429 << u"Rate limited - Please try again"_qs;
        QTest::newRow("server error") << 500 << u"Enhancement failed"_qs;
        QTest::newRow("no backend: network timeout") << 0 << u"Network timeout - Check connection"_qs;
    }

    void failureTexts()
    {
        QFETCH(int, status);
        QFETCH(QString, text);
        // Port 9 on the loopback replaces the local backend, so the request fails in transport and
        // maps to the network-timeout text.
        if (status == 0) {
            m_processor->setBaseUrl(QUrl(u"http://127.0.0.1:9/"_qs));
        } else {
            m_backend->setHandler([status](const LocalHttpServer::Request &) {
                return reply(status, "{}");
            });
        }
        auto result = finished(call(u"hello"_qs));
        QVERIFY(result.isError());
        // Every failure carries the failed error name, whatever its message.
        QCOMPARE(result.error().name(), ServiceManager::failedErrorName);
        QCOMPARE(result.error().message(), text);
        QCOMPARE(m_overlay->warningMessage(), std::optional(text));
        QVERIFY(!m_services->isProcessing()); // at once, not after the warning
    }

    // failureMessage turns a stored exception into user text. The network-timeout and rate-limited
    // codes have texts of their own; every other code listed here, and an exception that is no
    // AIProcessingError, gets the generic text.
    void failureMessageTable()
    {
        using Code = AIProcessingError::Code;
        const auto of = [](Code code) {
            return ServiceManager::failureMessage(std::make_exception_ptr(AIProcessingError(code)));
        };
        QCOMPARE(of(Code::networkTimeout), u"Network timeout - Check connection"_qs);
        QCOMPARE(of(Code::rateLimited), u"Rate limited - Please try again"_qs);
        for (Code code : { Code::serverError, Code::invalidResponse, Code::noAPIKey, Code::noValidTarget,
                 Code::forceUpdateRequired }) {
            QCOMPARE(of(code), u"Enhancement failed"_qs);
        }
        QCOMPARE(
            ServiceManager::failureMessage(std::make_exception_ptr(std::runtime_error("x"))), u"Enhancement failed"_qs);
    }

    // The warning must still show at 2.5 s and be gone within 2 s more, which brackets the hide at
    // about three seconds after the failure.
    void warningHidesAfterThreeSeconds()
    {
        m_backend->setHandler([](const LocalHttpServer::Request &) {
            return reply(500, "{}");
        });
        QVERIFY(finished(call(u"hello"_qs)).isError());
        QVERIFY(m_overlay->warningMessage());
        QTest::qWait(2500);
        QVERIFY(m_overlay->warningMessage());
        QTRY_VERIFY_WITH_TIMEOUT(!m_overlay->warningMessage(), 2000);
    }

    // After a failure a listening overlay is shown. 3.5 s later the warning's hide has passed, and
    // listening must remain, so the hide clears only its own warning.
    void warningHideSparesADictationShownMeanwhile()
    {
        m_backend->setHandler([](const LocalHttpServer::Request &) {
            return reply(500, "{}");
        });
        QVERIFY(finished(call(u"hello"_qs)).isError());
        m_overlay->showListening();
        QTest::qWait(3500);
        QVERIFY(m_overlay->isListening());
    }

    // The first request fails and schedules a hide. The second is held 4000 ms, so when the first
    // hide would run the overlay still shows processing, which shows the new request cancelled it.
    void newRequestCancelsTheEarlierHide()
    {
        m_backend->setHandler([](const LocalHttpServer::Request &) {
            return reply(500, "{}");
        });
        QVERIFY(finished(call(u"hello"_qs)).isError());
        m_backend->setHandler([](const LocalHttpServer::Request &) {
            return reply(200, R"({"enhancedText":"Late."})", 4000);
        });
        auto pending = call(u"again"_qs);
        QTRY_VERIFY(m_overlay->isProcessing());
        QTest::qWait(3500);
        QVERIFY(m_overlay->isProcessing()); // the first request's hide did not run
        QCOMPARE(finished(pending).value(), u"Late."_qs);
    }

    // The rewrite goes over the selection in the window that was in front when the request
    // came, not in whatever is in front when the text is back; the reply follows the paste.
    void rewriteIsPastedIntoTheRequestingWindow()
    {
        RecordingPaster paster;
        FakeFrontmostApplicationService frontmost;
        // This is the requesting window. The handler below moves the front to another application
        // while the request is in flight, so a target read after the reply would be the wrong one.
        const RunningApplication editor { u"org.example.Editor"_qs, 42, u"Editor"_qs, 0x400001 };
        frontmost.frontmost = editor;
        // From here on, successes go through the recording paster, with the front application read
        // from the fake.
        m_services->setSelectionPaster(&paster, &frontmost);
        m_backend->setHandler([&](const LocalHttpServer::Request &) {
            frontmost.frontmost = RunningApplication { u"other"_qs, 7, u"Other"_qs, 0x500001 };
            return reply(200, R"({"enhancedText":"Better text."})", 300);
        });
        auto result = finished(call(u"bad text"_qs));
        QVERIFY2(!result.isError(), qPrintable(result.error().message()));
        QCOMPARE(result.value(), u"Better text."_qs);
        QCOMPARE(paster.pastes.size(), 1);
        QCOMPARE(paster.pastes.constFirst().first, u"Better text."_qs);
        QCOMPARE(paster.pastes.constFirst().second, editor);

        // A failure pastes nothing.
        m_backend->setHandler([](const LocalHttpServer::Request &) {
            return reply(500, "{}");
        });
        // A 500 reply fails the request, and the paste count stays at one.
        QVERIFY(finished(call(u"bad text"_qs)).isError());
        QCOMPARE(paster.pastes.size(), 1);

        // A paste that does not land is no success: the caller gets the error, the overlay says
        // where the text waits.
        const QString onClipboard = u"Your text is on the clipboard."_qs;
        // Every paste from here on reports this text as its failure.
        paster.failure = onClipboard;
        m_backend->setHandler([](const LocalHttpServer::Request &) {
            return reply(200, R"({"enhancedText":"Better text."})");
        });
        result = finished(call(u"bad text"_qs));
        QVERIFY(result.isError());
        QCOMPARE(result.error().message(), onClipboard);
        // The rewrite was still handed to the paster, so the count grows to two even though the
        // call fails.
        QCOMPARE(paster.pastes.size(), 2);
        QCOMPARE(m_overlay->warningMessage(), std::optional(onClipboard));
    }

    // A caller that leaves the bus before its reply (the command killed mid-request) abandons
    // the request: nothing is pasted, and the next request is served instead of refused as busy.
    void callerLeavingAbandonsTheRequest()
    {
        RecordingPaster paster;
        FakeFrontmostApplicationService frontmost;
        frontmost.frontmost = RunningApplication { u"org.example.Editor"_qs, 42, u"Editor"_qs, 0x400001 };
        m_services->setSelectionPaster(&paster, &frontmost);
        // Only the request whose body contains "abandoned" is delayed 1500 ms, long after its
        // caller has left; any other request is answered at once with "Served.".
        m_backend->setHandler([](const LocalHttpServer::Request &request) {
            const bool slow = request.body.contains("abandoned");
            return reply(
                200, slow ? R"({"enhancedText":"Too late."})" : R"({"enhancedText":"Served."})", slow ? 1500 : 0);
        });
        const QString leaverName = m_clientName + u"-leaver"_qs;
        {
            // Out of scope before the disconnect: a live handle keeps the connection open.
            QDBusConnection leaver = QDBusConnection::connectToBus(m_busAddress, leaverName);
            QVERIFY(leaver.isConnected());
            QDBusMessage message = QDBusMessage::createMethodCall(server().baseService(), ServiceManager::objectPath,
                ServiceManager::interfaceName, u"EnhanceSelectedText"_qs);
            message << u"abandoned"_qs;
            // Sent without waiting for a reply, as a caller that is about to disappear would.
            QVERIFY(leaver.send(message));
        }
        // Both waits make sure the request is in flight at the backend before the caller leaves.
        QTRY_VERIFY(m_services->isProcessing());
        QTRY_COMPARE(m_backend->requests().size(), 1);
        QDBusConnection::disconnectFromBus(leaverName);
        // The service must notice the departure within 1 s, well before the 1500 ms reply, and
        // drop both its busy state and the overlay's processing state.
        QTRY_VERIFY_WITH_TIMEOUT(!m_services->isProcessing(), 1000);
        QVERIFY(!m_overlay->isProcessing());

        auto next = finished(call(u"next"_qs));
        QVERIFY2(!next.isError(), qPrintable(next.error().message()));
        QCOMPARE(next.value(), u"Served."_qs);
        QTest::qWait(2000); // the abandoned reply arrives meanwhile
        // Only the served request was pasted; the abandoned reply left no paste and no warning.
        QCOMPARE(paster.pastes.size(), 1);
        QCOMPARE(paster.pastes.constFirst().first, u"Served."_qs);
        QVERIFY(!m_overlay->warningMessage());
    }

    // A dictation shown while a rewrite is in flight must survive the rewrite's success.
    void successSparesADictationShownMeanwhile()
    {
        m_backend->setHandler([](const LocalHttpServer::Request &) {
            return reply(200, R"({"enhancedText":"Done."})", 500);
        });
        auto pending = call(u"hello"_qs);
        QTRY_VERIFY(m_services->isProcessing());
        m_overlay->showListening();
        QCOMPARE(finished(pending).value(), u"Done."_qs);
        QVERIFY(m_overlay->isListening());
    }
};

QTEST_MAIN(TestServiceManager)
#include "tst_servicemanager.moc"
