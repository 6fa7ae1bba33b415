// Insertion with the accessibility bus gone (its address names a dead socket): the process
// lives on, the focused element is not found and the text is pasted; a bus that comes back
// later is used again.
#include "desktopaccessibility.h"
#include "desktoptest.h"
#include "texttarget.h"

#include <QCoro/QCoroTask>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTest>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using Outcome = AccessibilityManager::InsertionOutcome;

class TestNoAccessibilityBus : public QObject
{
    Q_OBJECT

    DesktopAccessibility m_desktop;
    QTemporaryDir m_sockets;
    QByteArray m_busAddress;
    bool m_hadBusAddress = false;

    // A socket file left by a bus that has gone: bound, never listening.
    static bool makeDeadSocket(const QString &path)
    {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (fd < 0) {
            return false;
        }
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        const QByteArray name = QFile::encodeName(path);
        qstrncpy(address.sun_path, name.constData(), sizeof(address.sun_path));
        const bool bound = ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) == 0;
        ::close(fd);
        return bound;
    }

    // Whether the service found a focused element in that process.
    bool findsFocusedElement(qint64 pid)
    {
        bool found = false;
        QCoro::waitFor(m_desktop.accessibility.withFocusedElement(
            pid, std::make_shared<FocusedElementRequest>(), [&found](AccessibleElement *element) {
                found = element != nullptr;
                return found;
            }));
        return found;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_sockets.isValid());
        m_hadBusAddress = qEnvironmentVariableIsSet("AT_SPI_BUS_ADDRESS");
        m_busAddress = qgetenv("AT_SPI_BUS_ADDRESS");
        m_desktop.start();
    }

    void cleanupTestCase()
    {
        if (m_hadBusAddress) {
            qputenv("AT_SPI_BUS_ADDRESS", m_busAddress);
        } else {
            qunsetenv("AT_SPI_BUS_ADDRESS");
        }
    }

    // Each row asks twice: a second question after a failed connection used to abort the process.
    void deadBusPastesTheText_data()
    {
        QTest::addColumn<QString>("address");
        QTest::newRow("no socket file") << u"unix:path=%1/gone"_qs;
        QTest::newRow("socket file nobody listens on") << u"unix:path=%1/stale"_qs;
    }
    void deadBusPastesTheText()
    {
        QFETCH(QString, address);
        // Started before the address changes: the target keeps the desktop's bus.
        TextTarget target(TextTarget::Kind::GtkEntry, u"No Bus Target"_qs);
        const RunningApplication application = m_desktop.bringToFront(target);
        if (address.endsWith(u"stale"_qs)) {
            QVERIFY(makeDeadSocket(m_sockets.filePath(u"stale"_qs)));
        }
        qputenv("AT_SPI_BUS_ADDRESS", address.arg(m_sockets.path()).toUtf8());

        QVERIFY(!findsFocusedElement(application.processIdentifier));
        QVERIFY(!findsFocusedElement(application.processIdentifier));
        QCOMPARE(QCoro::waitFor(m_desktop.manager->insertText(u"pasted words"_qs, application)), Outcome::Pasted);
        QTRY_COMPARE(target.text(), u"pasted words"_qs);
    }

    // Last: once connected, the service keeps its connection for as long as that bus lives.
    void busThatComesBackIsUsed()
    {
        cleanupTestCase();
        TextTarget target(TextTarget::Kind::GtkEntry, u"Bus Back Target"_qs);
        const RunningApplication application = m_desktop.bringToFront(target);
        QTRY_VERIFY_WITH_TIMEOUT(findsFocusedElement(application.processIdentifier), 10000);
        QCOMPARE(
            QCoro::waitFor(m_desktop.manager->insertText(u"direct"_qs, application)), Outcome::InsertedByAccessibility);
        QTRY_COMPARE(target.text(), u"direct"_qs);
    }
};

TAVLEN_DESKTOP_TEST_MAIN(TestNoAccessibilityBus, QGuiApplication)
#include "tst_noaccessibilitybus.moc"
