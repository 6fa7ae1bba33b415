// The runner every test goes through: whatever way a test ends, nothing it started keeps running
// to hold the desktop, the shortcut or CTest's output for the tests after it.

#include "testpaths.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>

class TestReaper : public QObject
{
    Q_OBJECT

private:
    static bool running(qint64 pid)
    {
        // Reaped by the runner, so gone rather than a zombie.
        return ::kill(pid_t(pid), 0) == 0;
    }

private Q_SLOTS:
    void everyProcessEndsWithTheTest_data()
    {
        QTest::addColumn<QString>("ending");
        QTest::addColumn<QProcess::ExitStatus>("status");
        QTest::addColumn<int>("code");
        // Each test leaves a child in its own session (as a browser or a daemon makes itself) and
        // one in its process group (as tavlen, and its recogniser under it).
        QTest::newRow("aborted (a failed check that cannot return, QtTest's watchdog)")
            << u"kill -ABRT $$"_qs << QProcess::CrashExit << int(SIGABRT);
        QTest::newRow("killed") << u"kill -KILL $$"_qs << QProcess::CrashExit << int(SIGKILL);
        QTest::newRow("failed") << u"exit 3"_qs << QProcess::NormalExit << 3;
        QTest::newRow("passed") << u"exit 0"_qs << QProcess::NormalExit << 0;
    }

    void everyProcessEndsWithTheTest()
    {
        QFETCH(QString, ending);
        QFETCH(QProcess::ExitStatus, status);
        QFETCH(int, code);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString pids = dir.filePath(u"pids"_qs);
        const QString test = u"setsid sleep 600 & echo $! >'%1'; sleep 600 & echo $! >>'%1'; %2"_qs.arg(pids, ending);

        QProcess reaper;
        reaper.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        reaper.start(
            TestPaths::binaryDir() + u"/tests/support/test_reaper"_qs, { u"--"_qs, u"bash"_qs, u"-c"_qs, test });
        // The runner ends as soon as it has ended what was left: far sooner than the sleeps.
        QVERIFY(reaper.waitForFinished(120000));
        QCOMPARE(reaper.exitStatus(), status);
        // A crash's code is its signal: CTest reports the abort as the test's own.
        QCOMPARE(reaper.exitCode(), code);

        QFile file(pids);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QList<QByteArray> started = file.readAll().trimmed().split('\n');
        QCOMPARE(started.size(), 2);
        for (const QByteArray &pid : started) {
            QVERIFY2(!running(pid.toLongLong()), pid.constData());
        }
    }
};

QTEST_GUILESS_MAIN(TestReaper)
#include "tst_testreaper.moc"
