// One Tavlen per session, over a private bus of its own (a real dbus-daemon).
#include "desktoptest.h"
#include "singleinstance.h"

#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>
#include <QThread>
#include <atomic>
#include <memory>

class TestSingleInstance : public QObject
{
    Q_OBJECT

    QProcess m_daemon;
    // The bus address the daemon prints on its first output line, read in initTestCase.
    QString m_address;
    // Gives each connection a unique name (tst-1, tst-2 and so on), because connectToBus returns
    // the existing connection when a name is reused.
    int m_connections = 0;

    QDBusConnection connect()
    {
        return QDBusConnection::connectToBus(m_address, QStringLiteral("tst-%1").arg(++m_connections));
    }

    // The running Tavlen: its own thread answers the bus while the test thread blocks in claim().
    struct Running {
        QThread thread;
        std::unique_ptr<SingleInstance> instance;
        // Atomic because the handler increments it on the worker thread while the test thread
        // reads it.
        std::atomic<int> activations = 0;
        SingleInstance::Claim claim = SingleInstance::Claim::noBus;

        // The handler is connected with a direct connection, so it runs on the instance's thread.
        // claim() runs on that thread through a blocking queued call, so the constructor returns
        // only once claim holds the result.
        explicit Running(QDBusConnection bus)
        {
            instance = std::make_unique<SingleInstance>(bus);
            QObject::connect(
                instance.get(), &SingleInstance::activationRequested, instance.get(),
                [this] {
                    ++activations;
                },
                Qt::DirectConnection);
            thread.start();
            instance->moveToThread(&thread);
            QMetaObject::invokeMethod(
                instance.get(),
                [this] {
                    claim = instance->claim();
                },
                Qt::BlockingQueuedConnection);
        }
        // The instance lives on the worker thread, so it is deleted there before the thread is
        // stopped and joined.
        ~Running()
        {
            QMetaObject::invokeMethod(
                instance.get(),
                [this] {
                    instance.reset();
                },
                Qt::BlockingQueuedConnection);
            thread.quit();
            thread.wait();
        }
    };

private Q_SLOTS:
    void initTestCase()
    {
        // --nofork keeps the daemon as this QProcess's child, so terminate() ends it;
        // --print-address=1 writes the address to standard output.
        m_daemon.start(QStandardPaths::findExecutable(u"dbus-daemon"_qs),
            { u"--session"_qs, u"--nofork"_qs, u"--print-address=1"_qs });
        QVERIFY(m_daemon.waitForStarted());
        QTRY_VERIFY(m_daemon.canReadLine());
        // The first line the daemon prints is its address; trimmed() removes the trailing newline.
        m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
        QVERIFY(!m_address.isEmpty());
    }
    void cleanupTestCase()
    {
        m_daemon.terminate();
        m_daemon.waitForFinished(5000);
    }

    void secondStartHandsOverToTheFirst()
    {
        Running first(connect());
        QCOMPARE(first.claim, SingleInstance::Claim::primary);

        SingleInstance second(connect());
        // claim() blocks the test thread, while the first instance answers from its own thread and
        // counts an activation.
        QCOMPARE(second.claim(), SingleInstance::Claim::handedOver);
        // The activation arrives asynchronously, so the count is polled.
        QTRY_COMPARE(first.activations.load(), 1);

        SingleInstance third(connect());
        QCOMPARE(third.claim(), SingleInstance::Claim::handedOver);
        QTRY_COMPARE(first.activations.load(), 2);
    }

    void nameFreedWhenTheFirstEnds()
    {
        {
            Running first(connect());
            QCOMPARE(first.claim, SingleInstance::Claim::primary);
        }
        SingleInstance next(connect());
        QCOMPARE(next.claim(), SingleInstance::Claim::primary);
    }

    void ownerThatDoesNotAnswerIsReported()
    {
        // Something holds the name but offers no activation object: report it, do not run twice.
        QDBusConnection squatter = connect();
        // The squatter owns the default service name but registers no object under it.
        QVERIFY(squatter.registerService(SingleInstance::defaultServiceName));
        SingleInstance second(connect());
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"already running but did not answer"_qs));
        QCOMPARE(second.claim(), SingleInstance::Claim::unreachable);
        squatter.unregisterService(SingleInstance::defaultServiceName);
    }

    void withoutABusTavlenRunsAlone()
    {
        // The socket path does not exist, so this connection never reaches a bus.
        SingleInstance alone(QDBusConnection::connectToBus(u"unix:path=/nonexistent/bus"_qs, u"nobus"_qs));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"no session bus"_qs));
        QCOMPARE(alone.claim(), SingleInstance::Claim::noBus);
    }
};

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // CTest reads 77 as skipped; under CI=true a missing daemon is a failure.
    if (const int code = DesktopTest::requireComponent(
            !QStandardPaths::findExecutable(u"dbus-daemon"_qs).isEmpty(), u"dbus-daemon"_qs);
        code != 0) {
        // Returns before the test object is created, so no test runs without the daemon.
        return code;
    }
    TestSingleInstance test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_singleinstance.moc"
