// The address helper against a real browser: Chromium on the test desktop, with its
// accessibility tree on, showing pages of a local HTTP server.
#include "desktoptest.h"
#include "localhttpserver.h"
#include "testpaths.h"
#include "text/appcontextdetector.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <unistd.h>

namespace
{
const QString chromiumPath = u"/usr/bin/chromium"_qs;

QString helperPath()
{
    return TestPaths::binaryDir() + u"/src/app/"_qs + AppContextDetector::readerProgramName;
}

QStringList chromiumArguments(const QString &profile, const QUrl &url)
{
    // Root needs --no-sandbox; a fresh profile keeps first-run pages and sync away.
    return { u"--no-sandbox"_qs, u"--disable-gpu"_qs, u"--no-first-run"_qs, u"--no-default-browser-check"_qs,
        u"--disable-background-networking"_qs, u"--disable-component-update"_qs, u"--disable-sync"_qs,
        u"--force-renderer-accessibility"_qs, u"--user-data-dir="_qs + profile, url.toString() };
}
}

class TestBrowserAddress : public QObject
{
    Q_OBJECT

    LocalHttpServer m_server;
    QTemporaryDir m_profile;
    QProcess m_chromium;

    // What the helper prints for Chromium now; empty when it fails.
    static QString readAddress()
    {
        int exitCode = -1;
        const QString output
            = DesktopTest::run(helperPath(), { u"--application"_qs, u"Chromium"_qs }, 5000, &exitCode).trimmed();
        return exitCode == 0 ? output : QString();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(QFileInfo(helperPath()).isExecutable(), qPrintable(helperPath()));
        QVERIFY(m_server.listen());
        m_server.setHandler([](const LocalHttpServer::Request &request) {
            LocalHttpServer::Reply reply;
            reply.contentType = "text/html";
            reply.body = "<html><head><title>Page " + request.path + "</title></head><body><p>" + request.path
                + "</p><input type=text value=decoy></body></html>";
            return reply;
        });
        m_chromium.setProcessChannelMode(QProcess::MergedChannels);
        m_chromium.setStandardOutputFile(QProcess::nullDevice());
        // Its own process group, so that the cleanup ends its helper processes too.
        m_chromium.setChildProcessModifier([] {
            ::setpgid(0, 0);
        });
    }

    void readsTheAddressBar()
    {
        const QUrl first = m_server.url(u"/linkedin.com/messaging/thread"_qs);
        m_chromium.start(chromiumPath, chromiumArguments(m_profile.path(), first));
        QVERIFY2(m_chromium.waitForStarted(10000), qPrintable(m_chromium.errorString()));

        // Chromium leaves out the scheme of an http address in its address bar.
        const QString expected = u"127.0.0.1:%1/linkedin.com/messaging/thread"_qs.arg(m_server.port());
        QString address;
        QTRY_VERIFY2_WITH_TIMEOUT((address = readAddress()).contains(expected), qPrintable(address), 40000);
        // The page itself was fetched from our server.
        QTRY_VERIFY_WITH_TIMEOUT(!m_server.requests("/linkedin.com/messaging/thread").isEmpty(), 20000);
        qInfo() << "address bar:" << address;
        QCOMPARE(AppContextDetector::contextForURL(address), u"chat"_qs);

        // A second page opened in the running browser becomes the current tab: the helper
        // follows the front window's address bar, not the first page.
        const QUrl second = m_server.url(u"/github.com/codespaces/x"_qs);
        QProcess opener;
        opener.setStandardOutputFile(QProcess::nullDevice());
        opener.setStandardErrorFile(QProcess::nullDevice());
        opener.start(chromiumPath, chromiumArguments(m_profile.path(), second));
        QVERIFY(opener.waitForFinished(20000));
        const QString expectedSecond = u"127.0.0.1:%1/github.com/codespaces/x"_qs.arg(m_server.port());
        QTRY_VERIFY2_WITH_TIMEOUT((address = readAddress()).contains(expectedSecond), qPrintable(address), 30000);
        qInfo() << "address bar:" << address;
        QCOMPARE(AppContextDetector::contextForURL(address), u"code"_qs);
    }

    void unknownApplicationGivesNoAddress()
    {
        int exitCode = 0;
        const QString output
            = DesktopTest::run(helperPath(), { u"--application"_qs, u"Google Chrome"_qs }, 5000, &exitCode);
        QVERIFY(exitCode != 0);
        QVERIFY(output.trimmed().isEmpty());
    }

    // No accessibility bus: the helper ends with its failure code instead of aborting.
    void noAccessibilityBusEndsCleanly()
    {
        QTemporaryDir sockets;
        QVERIFY(sockets.isValid());
        const bool hadAddress = qEnvironmentVariableIsSet("AT_SPI_BUS_ADDRESS");
        const QByteArray address = qgetenv("AT_SPI_BUS_ADDRESS");
        qputenv("AT_SPI_BUS_ADDRESS", "unix:path=" + QFile::encodeName(sockets.filePath(u"gone"_qs)));
        int exitCode = 0;
        const QString output = DesktopTest::run(helperPath(), { u"--application"_qs, u"Chromium"_qs }, 5000, &exitCode);
        if (hadAddress) {
            qputenv("AT_SPI_BUS_ADDRESS", address);
        } else {
            qunsetenv("AT_SPI_BUS_ADDRESS");
        }
        QCOMPARE(exitCode, 1); // -1: it crashed
        QVERIFY(output.trimmed().isEmpty());
    }

    void cleanupTestCase()
    {
        if (m_chromium.state() != QProcess::NotRunning) {
            const pid_t group = pid_t(m_chromium.processId());
            m_chromium.terminate();
            if (!m_chromium.waitForFinished(10000)) {
                m_chromium.kill();
                m_chromium.waitForFinished(5000);
            }
            ::kill(-group, SIGKILL);
        }
    }
};

int main(int argc, char *argv[])
{
    if (const int code = DesktopTest::requireDesktop(); code != 0) {
        return code;
    }
    if (const int code
        = DesktopTest::requireComponent(QFileInfo(chromiumPath).isExecutable(), u"Chromium (apt package chromium)"_qs);
        code != 0) {
        return code;
    }
    QGuiApplication app(argc, argv);
    TestBrowserAddress test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_browseraddress.moc"
