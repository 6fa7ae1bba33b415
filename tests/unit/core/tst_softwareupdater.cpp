// The updater against an appcast served by a real local HTTP server.
#include "core/softwareupdater.h"
#include "localhttpserver.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTest>

namespace
{
// Builds an RSS appcast with one item per (version, link) pair. Every item gets the same
// sparkle:version of 999, so items differ only in title, short version string, link and enclosure.
// An empty link leaves out the link element, and the enclosure URL is built from the version.
QByteArray appcast(const QList<std::pair<QString, QString>> &items)
{
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                     "<rss version=\"2.0\" xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/sparkle\">"
                     "<channel><title>Tavlen</title>";
    for (const auto &[version, link] : items) {
        xml += "<item><title>Version " + version.toUtf8() + "</title><sparkle:version>999</sparkle:version>"
            + "<sparkle:shortVersionString>" + version.toUtf8() + "</sparkle:shortVersionString>"
            + (link.isEmpty() ? QByteArray() : "<link>" + link.toUtf8() + "</link>")
            + "<enclosure url='https://downloads.tavlen.app/Tavlen-" + version.toUtf8()
            + ".tar.gz' length='1' type='application/octet-stream'/></item>";
    }
    return xml + "</channel></rss>";
}
}

// Takes the place of the system browser: QDesktopServices calls the slot named "open" for each
// registered scheme, and the slot only records the URL.
class UrlRecorder : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;
public Q_SLOTS:
    // This must stay a slot, because setUrlHandler invokes it by name.
    void open(const QUrl &url)
    {
        opened << url;
    }
};

class TestSoftwareUpdater : public QObject
{
    Q_OBJECT
    UrlRecorder m_browser;

private Q_SLOTS:
    void initTestCase()
    {
        // Routing https, http and file URLs to the recorder keeps the tests from launching a
        // browser and lets them check what would have opened.
        QDesktopServices::setUrlHandler(u"https"_qs, &m_browser, "open");
        QDesktopServices::setUrlHandler(u"http"_qs, &m_browser, "open");
        QDesktopServices::setUrlHandler(u"file"_qs, &m_browser, "open");
    }
    void cleanupTestCase()
    {
        for (const auto &scheme : { u"https"_qs, u"http"_qs, u"file"_qs }) {
            // The handlers are removed so that none of them points at the recorder once the test
            // object is gone.
            QDesktopServices::unsetUrlHandler(scheme);
        }
    }
    void init()
    {
        // The recorded URLs are cleared before every row, so each row sees only what it opened
        // itself.
        m_browser.opened.clear();
    }

    void compareVersions_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("order");
        // Parts compare as numbers, so 10 beats 9 in 1.10.0 against 1.9.3. Missing parts count as
        // zero, so 1.2 equals 1.2.0, and any text after the digits is ignored.
        QTest::newRow("numbers, not text") << "1.10.0"
                                           << "1.9.3" << 1;
        QTest::newRow("equal") << "1.2.0"
                               << "1.2.0" << 0;
        QTest::newRow("missing parts count as zero") << "1.2"
                                                     << "1.2.0" << 0;
        QTest::newRow("older") << "0.1.0"
                               << "0.2" << -1;
        QTest::newRow("suffix ignored after the digits") << "2.0.1-beta"
                                                         << "2.0.0" << 1;
    }
    void compareVersions()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, order);
        QCOMPARE(SoftwareUpdater::compareVersions(a, b), order);
        // Swapping the arguments must negate the result.
        QCOMPARE(SoftwareUpdater::compareVersions(b, a), -order);
    }

    void newestItem_data()
    {
        QTest::addColumn<QByteArray>("feed");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QUrl>("page");
        // The highest version wins whatever its place in the feed. With no link, or with a file:
        // link, the download page falls back to the enclosure URL. A malformed feed or one without
        // items yields no item.
        QTest::newRow("newest by number, not by order")
            << appcast({ { u"1.10.0"_qs, u"https://tavlen.app/releases/1.10.0"_qs },
                   { u"1.9.0"_qs, u"https://tavlen.app/releases/1.9.0"_qs } })
            << "1.10.0" << QUrl(u"https://tavlen.app/releases/1.10.0"_qs);
        QTest::newRow("no link: the enclosure") << appcast({ { u"2.0.0"_qs, {} } }) << "2.0.0"
                                                << QUrl(u"https://downloads.tavlen.app/Tavlen-2.0.0.tar.gz"_qs);
        QTest::newRow("a link that is no web address is not used")
            << appcast({ { u"2.0.0"_qs, u"file:///etc/passwd"_qs } }) << "2.0.0"
            << QUrl(u"https://downloads.tavlen.app/Tavlen-2.0.0.tar.gz"_qs);
        QTest::newRow("malformed feed") << QByteArray("<rss><channel><item>") << "" << QUrl();
        QTest::newRow("no items") << appcast({}) << "" << QUrl();
    }
    void newestItem()
    {
        QFETCH(QByteArray, feed);
        QFETCH(QString, version);
        QFETCH(QUrl, page);
        const auto item = SoftwareUpdater::newestItem(feed);
        // An empty expected version means that the feed must yield no item.
        QCOMPARE(item.has_value(), !version.isEmpty());
        if (item) {
            QCOMPARE(item->version, version);
            QCOMPARE(item->downloadPage, page);
        }
    }

    void checkTellsTheUser_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("feed");
        QTest::addColumn<SoftwareUpdater::State>("state");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QList<QUrl>>("opened");
        QTest::newRow("newer release: opens its page on request")
            << 200 << appcast({ { u"0.2.0"_qs, u"https://tavlen.app/releases/0.2.0"_qs } })
            << SoftwareUpdater::State::UpdateAvailable << "Tavlen 0.2.0 is available; you have 0.1.0."
            << QList<QUrl> { QUrl(u"https://tavlen.app/releases/0.2.0"_qs) };
        QTest::newRow("same release: up to date, nothing to open")
            << 200 << appcast({ { u"0.1.0"_qs, u"https://tavlen.app/releases/0.1.0"_qs } })
            << SoftwareUpdater::State::UpToDate << "Tavlen 0.1.0 is the newest version available." << QList<QUrl> {};
        QTest::newRow("feed missing: failed")
            << 404 << QByteArray("not found") << SoftwareUpdater::State::Failed
            << "The update information could not be read. Please try again later." << QList<QUrl> {};
    }
    void checkTellsTheUser()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, feed);
        QFETCH(SoftwareUpdater::State, state);
        QFETCH(QString, message);
        QFETCH(QList<QUrl>, opened);
        LocalHttpServer server;
        QVERIFY(server.listen());
        // The handler lambda captures reply by reference and returns it for every request.
        LocalHttpServer::Reply reply;
        reply.status = status;
        reply.body = feed;
        reply.contentType = "application/rss+xml";
        server.setHandler([&](const LocalHttpServer::Request &) {
            return reply;
        });

        // 0.1.0 is the installed version: it appears in the messages and is compared with the
        // newest version in the feed.
        SoftwareUpdater updater(u"0.1.0"_qs);
        updater.setFeedUrl(server.url(u"/appcast.xml"_qs));
        updater.checkForUpdates();
        // The check runs asynchronously. Right after the call the state is Checking, and
        // QTRY_COMPARE spins the event loop until the reply has been handled or its timeout runs
        // out.
        QCOMPARE(updater.state(), SoftwareUpdater::State::Checking);
        QTRY_COMPARE(updater.state(), state);
        QCOMPARE(updater.message(), message);
        // openDownloadPage is called in every row, but only the UpdateAvailable row is expected to
        // open a page through the recorder.
        updater.openDownloadPage();
        QCOMPARE(m_browser.opened, opened);
        // dismiss must bring the updater back to Idle from each of these end states.
        updater.dismiss();
        QCOMPARE(updater.state(), SoftwareUpdater::State::Idle);
    }

    void oneCheckAtATime()
    {
        LocalHttpServer server;
        QVERIFY(server.listen());
        LocalHttpServer::Reply reply;
        reply.body = appcast({ { u"0.1.0"_qs, {} } });
        // The 200 ms delay keeps the first request in flight while the second checkForUpdates call
        // is made, and that second call must be ignored.
        reply.delayMs = 200;
        server.setHandler([&](const LocalHttpServer::Request &) {
            return reply;
        });
        SoftwareUpdater updater(u"0.1.0"_qs);
        updater.setFeedUrl(server.url(u"/appcast.xml"_qs));
        updater.checkForUpdates();
        updater.checkForUpdates();
        QTRY_COMPARE(updater.state(), SoftwareUpdater::State::UpToDate);
        // Only one check may have started, and only one request may have reached the server.
        QCOMPARE(updater.checksStarted(), 1);
        QCOMPARE(server.requests().size(), 1);
        updater.checkForUpdates(); // a new check once the first has ended
        QTRY_COMPARE(server.requests().size(), 2);
    }

    void feedAddressFromTheEnvironment()
    {
        // The environment variable overrides the default feed address. It is unset afterwards, so
        // the default check and later tests see no override.
        qputenv("TAVLEN_UPDATE_FEED_URL", "http://127.0.0.1:9/feed.xml");
        QCOMPARE(SoftwareUpdater::defaultFeedURL(), QUrl(u"http://127.0.0.1:9/feed.xml"_qs));
        qunsetenv("TAVLEN_UPDATE_FEED_URL");
        QCOMPARE(SoftwareUpdater::defaultFeedURL().scheme(), u"https"_qs);
    }
};

// QTEST_MAIN is used rather than the GUI-less form because QDesktopServices belongs to Qt GUI.
QTEST_MAIN(TestSoftwareUpdater)
#include "tst_softwareupdater.moc"
