// The sign-in redirect: a real browser-style GET to the loopback listener, and URLs of any scheme.
#include "platform/linux/loopbackgooglesigninclient.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>

class TestLoopbackGoogleSignInClient : public QObject
{
    Q_OBJECT

private Q_SLOTS:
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
        browser.setQuery(u"code=abc%2F1&state=xyz"_qs);
        std::unique_ptr<QNetworkReply> reply(network.get(QNetworkRequest(browser)));
        QVERIFY(received.wait(5000));
        const QVariantMap parameters = received.constFirst().constFirst().toMap();
        QCOMPARE(parameters.value(u"code"_qs).toString(), u"abc/1"_qs);
        QCOMPARE(parameters.value(u"state"_qs).toString(), u"xyz"_qs);

        client.stopListening();
        QVERIFY(!client.isListening());
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, quint16(redirect.port()));
        QVERIFY(!socket.waitForConnected(1000));
    }

    void anyUrlIsHandled_data()
    {
        QTest::addColumn<QUrl>("url");
        QTest::newRow("custom scheme") << QUrl(u"com.googleusercontent.apps.x:/oauth?code=1"_qs);
        QTest::newRow("https") << QUrl(u"https://example.invalid/cb?code=1"_qs);
    }

    void anyUrlIsHandled()
    {
        QFETCH(QUrl, url);
        LoopbackGoogleSignInClient client;
        QSignalSpy received(&client, &GoogleSignInClient::redirectReceived);
        QVERIFY(client.handle(url));
        QCOMPARE(received.size(), 1);
        QCOMPARE(received.constFirst().constFirst().toMap().value(u"code"_qs).toString(), u"1"_qs);
    }
};

QTEST_MAIN(TestLoopbackGoogleSignInClient)
#include "tst_loopbackgooglesigninclient.moc"
