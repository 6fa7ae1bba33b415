// The Google sign-in in the system browser against a local OpenID provider (discovery and
// token endpoints on a real local HTTP server), with a stand-in browser that follows the
// authorisation request; the loopback redirect, and URLs of any scheme.
#include "awaittask.h"
#include "localhttpserver.h"
#include "platform/linux/loopbackgooglesigninclient.h"

#include <QCryptographicHash>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>
#include <QUrlQuery>
#include <optional>

using Result = GoogleSignInClient::Result;
using Error = GoogleSignInClient::Error;
using namespace std::chrono_literals;

// Stands in for the system browser: records the URLs it is asked to open and, when told to,
// sends requests to the loopback redirect as the provider's redirect would make it.
class StandInBrowser : public QObject
{
    Q_OBJECT
public:
    // Every URL passed to open, in order. The tests read the authorisation request from here.
    QList<QUrl> opened;
    // Query strings to send to the redirect address, in order, once a URL is opened.
    QStringList redirects;
    // The authorisation request's own state in place of "{state}".
    std::unique_ptr<QNetworkAccessManager> network = std::make_unique<QNetworkAccessManager>();

public Q_SLOTS:
    // Called by QDesktopServices through setUrlHandler. It takes redirect_uri from the
    // authorisation URL and sends one GET to it for each entry in redirects. The "favicon" entry
    // requests /favicon.ico, as a browser tab might, instead of sending a query.
    void open(const QUrl &url)
    {
        opened << url;
        const QUrlQuery query(url);
        const QUrl redirect(query.queryItemValue(u"redirect_uri"_qs, QUrl::FullyDecoded));
        // Taken by value, so replace() edits a copy and redirects stays the same for later calls.
        for (QString parameters : std::as_const(redirects)) {
            QUrl target = redirect;
            if (parameters == u"favicon") {
                target.setPath(u"/favicon.ico"_qs);
            } else {
                // setQuery replaces the whole query of the redirect address and keeps its path.
                target.setQuery(parameters.replace(u"{state}"_qs, query.queryItemValue(u"state"_qs)));
            }
            network->get(QNetworkRequest(target));
        }
    }
};

// The S256 PKCE challenge: SHA-256 of the verifier, base64url-encoded without padding. It lets the
// test match the verifier in the token request to the challenge in the authorisation URL.
QString challengeOf(const QString &verifier)
{
    return QString::fromLatin1(QCryptographicHash::hash(verifier.toLatin1(), QCryptographicHash::Sha256)
                                   .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

class TestLoopbackGoogleSignInClient : public QObject
{
    Q_OBJECT

    std::unique_ptr<LocalHttpServer> m_provider;
    std::unique_ptr<StandInBrowser> m_browser;

    // The issuer lives at /issuer on the local server, so discovery is read from
    // /issuer/.well-known/openid-configuration. The empty clientSecret is why the token form must
    // not contain client_secret.
    LoopbackGoogleSignInClient::Options options(std::chrono::milliseconds timeout = 5min) const
    {
        return { .issuer = m_provider->url(u"/issuer"_qs), .timeout = timeout, .clientSecret = {} };
    }

private Q_SLOTS:
    void init()
    {
        m_provider = std::make_unique<LocalHttpServer>();
        QVERIFY(m_provider->listen());
        // The discovery document points the authorisation and token endpoints back at the same
        // local server.
        const QByteArray discovery
            = QJsonDocument(QJsonObject {
                                { u"issuer"_qs, m_provider->url(u"/issuer"_qs).toString() },
                                { u"authorization_endpoint"_qs, m_provider->url(u"/auth"_qs).toString() },
                                { u"token_endpoint"_qs, m_provider->url(u"/token"_qs).toString() },
                            })
                  .toJson();
        m_provider->setHandler([discovery](const LocalHttpServer::Request &request) {
            if (request.path == "/issuer/.well-known/openid-configuration") {
                return LocalHttpServer::Reply { .status = 200, .body = discovery };
            }
            if (request.path == "/token") {
                return LocalHttpServer::Reply { .status = 200,
                    .body = R"({"id_token":"the-id-token","access_token":"the-access-token"})" };
            }
            return LocalHttpServer::Reply { .status = 404, .body = "{}" };
        });
        m_browser = std::make_unique<StandInBrowser>();
        QDesktopServices::setUrlHandler(u"http"_qs, m_browser.get(), "open");
    }
    void cleanup()
    {
        // The handler is removed before the browser object is destroyed, so no URL can reach a
        // deleted receiver.
        QDesktopServices::unsetUrlHandler(u"http"_qs);
        m_browser.reset();
        m_provider.reset();
    }

    // Only the redirect with the sign-in's state counts; the code comes back with the verifier.
    void signInInTheBrowser()
    {
        LoopbackGoogleSignInClient client(options());
        client.setClientId(u"client-1"_qs);
        // A favicon request and a forged state come first, and only the third redirect has the
        // real state. %2B decodes to '+', so the code received is "c+1".
        m_browser->redirects = { u"favicon"_qs, u"code=forged&state=not-the-state"_qs, u"code=c%2B1&state={state}"_qs };
        const Result result = AwaitTask::finish(client.signIn(nullptr));
        QCOMPARE(result.error, Error::none);
        QCOMPARE(result.idToken, u"the-id-token"_qs);
        QCOMPARE(result.accessToken, u"the-access-token"_qs);
        QVERIFY(!client.isListening());
        // After it finishes, the sign-in has closed its loopback listener and left nothing
        // pending.
        QVERIFY(!client.isSignInPending());

        QCOMPARE(m_browser->opened.size(), 1);
        const QUrl authorization = m_browser->opened.constFirst();
        QCOMPARE(authorization.toString(QUrl::RemoveQuery), m_provider->url(u"/auth"_qs).toString());
        const QUrlQuery query(authorization);
        QCOMPARE(query.queryItemValue(u"response_type"_qs), u"code"_qs);
        QCOMPARE(query.queryItemValue(u"client_id"_qs), u"client-1"_qs);
        QCOMPARE(query.queryItemValue(u"scope"_qs, QUrl::FullyDecoded), u"openid email profile"_qs);
        QCOMPARE(query.queryItemValue(u"code_challenge_method"_qs), u"S256"_qs);
        QVERIFY(query.queryItemValue(u"state"_qs).size() >= 40);
        const QUrl redirect(query.queryItemValue(u"redirect_uri"_qs, QUrl::FullyDecoded));
        QCOMPARE(redirect.host(), u"127.0.0.1"_qs);
        QVERIFY(redirect.port() > 0);

        // Exactly one token exchange: neither the favicon request nor the forged redirect started
        // one.
        const auto tokenRequests = m_provider->requests("/token");
        QCOMPARE(tokenRequests.size(), 1);
        const QUrlQuery form(QString::fromUtf8(tokenRequests.constFirst().body));
        QCOMPARE(form.queryItemValue(u"grant_type"_qs), u"authorization_code"_qs);
        QCOMPARE(form.queryItemValue(u"code"_qs, QUrl::FullyDecoded), u"c+1"_qs);
        QCOMPARE(form.queryItemValue(u"redirect_uri"_qs, QUrl::FullyDecoded), redirect.toString());
        QVERIFY(!form.hasQueryItem(u"client_secret"_qs));
        // The verifier sent to the token endpoint hashes to the challenge sent in the
        // authorisation URL.
        QCOMPARE(challengeOf(form.queryItemValue(u"code_verifier"_qs)), query.queryItemValue(u"code_challenge"_qs));
    }

    void signInEndings_data()
    {
        QTest::addColumn<QStringList>("redirects");
        QTest::addColumn<bool>("browser");
        // 300000 ms is long enough never to run out during the test. The timeout row uses 300 ms,
        // and its only redirect is the favicon request.
        QTest::addColumn<int>("timeoutMs");
        QTest::addColumn<Error>("error");
        QTest::addColumn<QString>("description");
        QTest::newRow("denied in the browser")
            << QStringList { u"error=access_denied&state={state}"_qs } << true << 300000 << Error::cancelled
            << u"The user canceled the sign-in flow."_qs;
        QTest::newRow("abandoned browser tab times out")
            << QStringList { u"favicon"_qs } << true << 300 << Error::timedOut
            << u"The sign-in was not completed in the browser."_qs;
        QTest::newRow("no browser fails at once")
            << QStringList {} << false << 300000 << Error::browserUnavailable << u"The browser could not be opened."_qs;
        QTest::newRow("provider error") << QStringList { u"error=server_error&state={state}"_qs } << true << 300000
                                        << Error::failed << u"The sign-in was refused by the provider."_qs;
    }
    void signInEndings()
    {
        QFETCH(QStringList, redirects);
        QFETCH(bool, browser);
        QFETCH(int, timeoutMs);
        QFETCH(Error, error);
        QFETCH(QString, description);
        if (!browser) {
            QDesktopServices::unsetUrlHandler(u"http"_qs);
        }
        LoopbackGoogleSignInClient client(options(std::chrono::milliseconds(timeoutMs)));
        client.setClientId(u"client-1"_qs);
        m_browser->redirects = redirects;
        QElapsedTimer clock;
        clock.start();
        const Result result = AwaitTask::finish(client.signIn(nullptr));
        QCOMPARE(result.error, error);
        QCOMPARE(result.description, description);
        QVERIFY(result.idToken.isEmpty());
        QVERIFY(!client.isListening());
        // No row waits anywhere near the five-minute default.
        QVERIFY(clock.elapsed() < 20000);
        // No ending reaches the token endpoint.
        QVERIFY(m_provider->requests("/token").isEmpty());
    }

    // One sign-in at a time: a new one ends the pending one quietly; cancel() ends it as cancelled.
    void singleFlightAndCancel()
    {
        LoopbackGoogleSignInClient client(options());
        client.setClientId(u"client-1"_qs);
        std::optional<Result> first;
        // Awaits the sign-in and stores its result, so the test can poll for completion while the
        // event loop runs.
        auto collect = [](QCoro::Task<Result> task, std::optional<Result> *into) -> QCoro::Task<> {
            *into = co_await std::move(task);
        };
        // The returned task is kept in a variable for the rest of the test.
        auto running = collect(client.signIn(nullptr), &first);
        QTRY_COMPARE(m_browser->opened.size(), 1);
        std::optional<Result> second;
        auto runningSecond = collect(client.signIn(nullptr), &second);
        // Starting a second sign-in ends the first with abandoned.
        QTRY_VERIFY(first.has_value());
        QCOMPARE(first->error, Error::abandoned);
        QTRY_COMPARE(m_browser->opened.size(), 2);
        QVERIFY(client.isListening());

        // The first sign-in's state no longer counts.
        const QString staleState = QUrlQuery(m_browser->opened.constFirst()).queryItemValue(u"state"_qs);
        // The old state is sent to the second sign-in's redirect address. handle() accepts the
        // URL, but the sign-in ignores the stale state and stays pending.
        QUrl stale(QUrlQuery(m_browser->opened.constLast()).queryItemValue(u"redirect_uri"_qs, QUrl::FullyDecoded));
        stale.setQuery(u"code=old&state="_qs + staleState);
        QVERIFY(client.handle(stale));
        QTest::qWait(50);
        QVERIFY(!second.has_value());

        // cancel() ends the pending sign-in as cancelled and closes the listener.
        client.cancel();
        QTRY_VERIFY(second.has_value());
        QCOMPARE(second->error, Error::cancelled);
        QVERIFY(!client.isListening());
    }

    void destroyedWhileWaiting()
    {
        auto client = std::make_unique<LoopbackGoogleSignInClient>(options());
        client->setClientId(u"client-1"_qs);
        std::optional<Result> result;
        auto collect = [](QCoro::Task<Result> task, std::optional<Result> *into) -> QCoro::Task<> {
            *into = co_await std::move(task);
        };
        auto running = collect(client->signIn(nullptr), &result);
        QTRY_COMPARE(m_browser->opened.size(), 1);
        // Destroying the client while it waits for the browser still completes the task, with
        // abandoned.
        client.reset();
        QTRY_VERIFY(result.has_value());
        QCOMPARE(result->error, Error::abandoned);
    }

    void redirectReachesTheClientOverLoopback()
    {
        LoopbackGoogleSignInClient client;
        QVERIFY(!client.isListening());
        const QUrl redirect = client.startListening();
        QVERIFY(client.isListening());
        QCOMPARE(redirect.host(), u"127.0.0.1"_qs);
        QVERIFY(redirect.port() > 0);

        QSignalSpy received(&client, &GoogleSignInClient::redirectReceived);
        QNetworkAccessManager network;
        QUrl browser = redirect;
        // %2F in the query decodes to '/' in the emitted parameters.
        browser.setQuery(u"code=abc%2F1&state=xyz"_qs);
        std::unique_ptr<QNetworkReply> reply(network.get(QNetworkRequest(browser)));
        QVERIFY(received.wait(5000));
        const QVariantMap parameters = received.constFirst().constFirst().toMap();
        QCOMPARE(parameters.value(u"code"_qs).toString(), u"abc/1"_qs);
        QCOMPARE(parameters.value(u"state"_qs).toString(), u"xyz"_qs);

        // The address text says 127.0.0.1 whatever is bound. 127.0.0.2 reaches a listener bound
        // to any address but not one bound to 127.0.0.1 alone, and never leaves the machine.
        const QHostAddress outside(u"127.0.0.2"_qs);
        QTcpSocket stranger;
        stranger.connectToHost(outside, quint16(redirect.port()));
        QVERIFY2(!stranger.waitForConnected(2000), qPrintable(outside.toString() + u" reached the listener"_qs));
        // The connection must be refused, not merely time out.
        QCOMPARE(stranger.error(), QAbstractSocket::ConnectionRefusedError);

        client.stopListening();
        QVERIFY(!client.isListening());
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, quint16(redirect.port()));
        // Once stopListening() has run, nothing accepts connections on that port any more.
        QVERIFY(!socket.waitForConnected(1000));
    }

    void anyUrlIsHandled_data()
    {
        QTest::addColumn<QUrl>("url");
        // Neither URL points at the loopback listener. handle() still parses its query.
        QTest::newRow("custom scheme") << QUrl(u"com.googleusercontent.apps.x:/oauth?code=1"_qs);
        QTest::newRow("https") << QUrl(u"https://example.invalid/cb?code=1"_qs);
    }

    void anyUrlIsHandled()
    {
        QFETCH(QUrl, url);
        LoopbackGoogleSignInClient client;
        QSignalSpy received(&client, &GoogleSignInClient::redirectReceived);
        // handle() accepts the URL and emits redirectReceived once with the query parameters, with
        // no listener running.
        QVERIFY(client.handle(url));
        QCOMPARE(received.size(), 1);
        QCOMPARE(received.constFirst().constFirst().toMap().value(u"code"_qs).toString(), u"1"_qs);
    }
};

QTEST_MAIN(TestLoopbackGoogleSignInClient)

#include "tst_loopbackgooglesigninclient.moc"
