// The PulseAudio capture against a server of its own, which the test changes and takes away:
// the capture must survive its server going while it records, and work again once it is back.
#include "desktoptest.h"
#include "ownaudioserver.h"
#include "platform/linux/pulseaudioinputservice.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalServer>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <csignal>
#include <optional>

class TestPulseAudioInput : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QProcess m_server;
    QProcess m_feed;

    QString server() const
    {
        return u"unix:"_qs + m_dir.filePath(u"native"_qs);
    }

    bool pactl(const QStringList &arguments)
    {
        int code = -1;
        DesktopTest::run(u"pactl"_qs, QStringList { u"-s"_qs, server() } + arguments, 5000, &code);
        return code == 0;
    }

    // A null sink fed with noise; its monitor is not a microphone until one is remapped.
    void startServer()
    {
        QFile script(m_dir.filePath(u"server.pa"_qs));
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write(QStringLiteral("load-module module-native-protocol-unix socket=%1 auth-anonymous=1\n"
                                    "load-module module-null-sink sink_name=speaker rate=16000 channels=1\n")
                         .arg(m_dir.filePath(u"native"_qs))
                         .toUtf8());
        script.close();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Its own runtime folder, so it does not meet the desktop's server.
        env.insert(u"XDG_RUNTIME_DIR"_qs, m_dir.path());
        env.insert(u"HOME"_qs, m_dir.path());
        // Off the session bus, where the desktop's server already holds the PulseAudio name.
        env.remove(u"DBUS_SESSION_BUS_ADDRESS"_qs);
        env.remove(u"DISPLAY"_qs);
        m_server.setProcessEnvironment(env);
        m_server.start(u"pulseaudio"_qs,
            // Without shared memory, whose file descriptors a proxy cannot pass on.
            { u"-n"_qs, u"-F"_qs, script.fileName(), u"--daemonize=no"_qs, u"--use-pid-file=no"_qs,
                u"--disable-shm=yes"_qs, u"--exit-idle-time=-1"_qs, u"--log-target=stderr"_qs });
        QVERIFY(m_server.waitForStarted());
        QVERIFY(DesktopTest::waitFor(
            [&] {
                return pactl({ u"info"_qs });
            },
            10000));
        m_feed.start(u"pacat"_qs,
            { u"-s"_qs, server(), u"--playback"_qs, u"--device=speaker"_qs, u"--raw"_qs, u"--rate=16000"_qs,
                u"--channels=1"_qs, u"--format=s16le"_qs, u"/dev/urandom"_qs });
        QVERIFY(m_feed.waitForStarted());
    }

    void addMicrophone()
    {
        QVERIFY(pactl(
            { u"load-module"_qs, u"module-remap-source"_qs, u"source_name=mic"_qs, u"master=speaker.monitor"_qs }));
        QVERIFY(pactl({ u"set-default-source"_qs, u"mic"_qs }));
    }

    void stopServer()
    {
        for (QProcess *process : { &m_feed, &m_server }) {
            process->kill();
            process->waitForFinished(5000);
        }
    }

    // The record streams this process holds on the test's server as `pactl` lists them; -1 when
    // the server did not answer.
    int ownRecordStreams()
    {
        int code = -1;
        const QString listed
            = DesktopTest::run(u"pactl"_qs, { u"-s"_qs, server(), u"list"_qs, u"source-outputs"_qs }, 5000, &code);
        if (code != 0) {
            return -1;
        }
        return int(listed.count(u"application.process.id = \"%1\""_qs.arg(QCoreApplication::applicationPid())));
    }

    // Records until samples arrive; every delivery holds whole samples.
    static void recordSomething(AudioInput &input)
    {
        QSignalSpy samples(&input, &AudioInput::samplesCaptured);
        const std::optional<QString> error = QCoro::waitFor(input.start());
        QVERIFY2(!error, qPrintable(error.value_or(QString())));
        QVERIFY(DesktopTest::waitFor(
            [&] {
                return samples.size() >= 3;
            },
            10000));
        for (const QList<QVariant> &delivery : samples) {
            const QByteArray pcm = delivery.at(0).toByteArray();
            QVERIFY(!pcm.isEmpty());
            QCOMPARE(pcm.size() % 2, 0);
        }
    }

    // The next capture on `service` records, the server then holds its record stream alone, and
    // none once it stops.
    void nextCaptureHoldsTheOnlyRecordStream(PulseAudioInputService &service)
    {
        const std::unique_ptr<AudioInput> next = service.createInput();
        recordSomething(*next);
        QVERIFY2(DesktopTest::waitFor(
                     [&] {
                         return ownRecordStreams() == 1;
                     },
                     10000),
            qPrintable(u"record streams held: %1"_qs.arg(ownRecordStreams())));
        next->stop();
        QVERIFY2(DesktopTest::waitFor(
                     [&] {
                         return ownRecordStreams() == 0;
                     },
                     10000),
            qPrintable(u"record streams held: %1"_qs.arg(ownRecordStreams())));
    }

private Q_SLOTS:
    void initTestCase()
    {
        const bool present = !DesktopTest::run(u"which"_qs, { u"pulseaudio"_qs }).isEmpty();
        QCOMPARE(DesktopTest::requireComponent(present, u"pulseaudio"_qs), 0);
        qputenv("PULSE_SERVER", server().toUtf8());
    }

    void cleanupTestCase()
    {
        stopServer();
    }

    void findsOnlyAMicrophone()
    {
        PulseAudioInputService service;
        QVERIFY2(!QCoro::waitFor(service.hasInputDevice()), "no server is running yet");
        const std::optional<QString> error = QCoro::waitFor(service.createInput()->start());
        QVERIFY(error && !error->isEmpty());

        startServer();
        QVERIFY2(!QCoro::waitFor(service.hasInputDevice()), "a sink's monitor is no microphone");
        // The server's change notice reaches the open connection.
        addMicrophone();
        QTRY_VERIFY_WITH_TIMEOUT(QCoro::waitFor(service.hasInputDevice()), 5000);
    }

    void recordsAgainAfterStopping()
    {
        PulseAudioInputService service;
        QVERIFY(QCoro::waitFor(service.hasInputDevice()));
        const std::unique_ptr<AudioInput> input = service.createInput();
        recordSomething(*input);
        QSignalSpy failed(input.get(), &AudioInput::failed);
        input->stop();
        QSignalSpy late(input.get(), &AudioInput::samplesCaptured);
        QTest::qWait(200);
        QCOMPARE(late.size(), 0);
        QCOMPARE(failed.size(), 0); // our own stop is no failure
        recordSomething(*input);
    }

    // The server goes away as the stream opens (the connection cut at the first record stream
    // request): the start tries once more, on a new connection, and records.
    void startTriesAgainOnANewConnectionWhenTheServerGoesAsTheStreamOpens()
    {
        int recordRequests = 0;
        AudioServerProxy proxy(m_dir.filePath(u"native"_qs), [&recordRequests](quint32 command) {
            return command != AudioServerProxy::createRecordStreamCommand || ++recordRequests > 1;
        });
        QVERIFY(proxy.listen(m_dir.filePath(u"cutting"_qs)));
        qputenv("PULSE_SERVER", (u"unix:"_qs + proxy.path()).toUtf8());
        const auto restore = qScopeGuard([this] {
            qputenv("PULSE_SERVER", server().toUtf8());
        });
        PulseAudioInputService service;
        QVERIFY(QCoro::waitFor(service.hasInputDevice()));
        const std::unique_ptr<AudioInput> input = service.createInput();
        recordSomething(*input);
        QCOMPARE(recordRequests, 2);
        QCOMPARE(proxy.connections(), 2);
        input->stop();
    }

    // A server that takes the connection but never answers costs the check its time-out, off
    // the GUI thread: the event loop keeps running and the answer is "no microphone".
    void hungServerHoldsNoThread()
    {
        QLocalServer silent; // listens, so connecting succeeds; never speaks the protocol
        QVERIFY(silent.listen(m_dir.filePath(u"silent"_qs)));
        qputenv("PULSE_SERVER", (u"unix:"_qs + silent.fullServerName()).toUtf8());
        PulseAudioInputService service;
        int ticks = 0;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, this, [&] {
            ++ticks;
        });
        ticker.start(50);
        QElapsedTimer clock;
        clock.start();
        QVERIFY(!QCoro::waitFor(service.hasInputDevice()));
        const qint64 elapsed = clock.elapsed();
        qputenv("PULSE_SERVER", server().toUtf8());
        QVERIFY2(elapsed < 10000, qPrintable(QString::number(elapsed)));
        QVERIFY2(ticks >= elapsed / 50 / 2, qPrintable(QString::number(ticks)));
    }

    // A server that stops answering after the connection is made fails the start in bounded
    // time, without holding the GUI thread.
    void stalledServerFailsTheStart()
    {
        PulseAudioInputService service;
        QVERIFY(QCoro::waitFor(service.hasInputDevice()));
        const std::unique_ptr<AudioInput> input = service.createInput();
        ::kill(pid_t(m_server.processId()), SIGSTOP);
        int ticks = 0;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, this, [&] {
            ++ticks;
        });
        ticker.start(50);
        QElapsedTimer clock;
        clock.start();
        const std::optional<QString> error = QCoro::waitFor(input->start());
        const qint64 elapsed = clock.elapsed();
        ::kill(pid_t(m_server.processId()), SIGCONT);
        QVERIFY(error);
        QVERIFY2(elapsed < 10000, qPrintable(QString::number(elapsed)));
        QVERIFY2(ticks >= elapsed / 50 / 2, qPrintable(QString::number(ticks)));
        input->stop();
        recordSomething(*input);
    }

    // A stream given up on before the server made it (the server stopped, as one busy switching
    // devices answers late) is closed as soon as the server makes it: the microphone is not left
    // recording for nobody until the application ends.
    void streamGivenUpOnIsClosedOnceTheServerMakesIt_data()
    {
        QTest::addColumn<QString>("givenUp");
        QTest::newRow("the start runs into its bound") << u"bound"_qs;
        QTest::newRow("stopped while it opens") << u"stopped"_qs;
        QTest::newRow("destroyed while it opens") << u"destroyed"_qs;
    }
    void streamGivenUpOnIsClosedOnceTheServerMakesIt()
    {
        QFETCH(QString, givenUp);
        PulseAudioInputService service;
        QVERIFY(QCoro::waitFor(service.hasInputDevice()));
        QCOMPARE(ownRecordStreams(), 0);
        std::unique_ptr<AudioInput> input = service.createInput();
        const pid_t serverPid = pid_t(m_server.processId());
        QCOMPARE(::kill(serverPid, SIGSTOP), 0);
        auto resume = qScopeGuard([serverPid] {
            ::kill(serverPid, SIGCONT);
        });
        std::optional<std::optional<QString>> outcome;
        [](AudioInput *input, std::optional<std::optional<QString>> &outcome) -> QCoro::Task<> {
            outcome = co_await input->start();
        }(input.get(), outcome);
        if (givenUp == u"stopped") {
            input->stop();
        } else if (givenUp == u"destroyed") {
            input.reset();
        }
        QTRY_VERIFY_WITH_TIMEOUT(outcome.has_value(), 15000);
        QVERIFY(outcome->has_value());
        QCOMPARE(::kill(serverPid, SIGCONT), 0);
        // The same connection's next stream is made after the first, so once it records the
        // server has made the first one too.
        nextCaptureHoldsTheOnlyRecordStream(service);
    }

    // A server that takes the connection and then stops answering before it has listed its
    // sources: the check ends within its bound, says the server did not answer, and the
    // service goes away without waiting for the server.
    void serverStoppedAfterConnectingEndsTheCheck()
    {
        StoppingProxy proxy(m_dir.filePath(u"native"_qs), m_server.processId());
        QVERIFY(proxy.listen(m_dir.filePath(u"proxy"_qs)));
        qputenv("PULSE_SERVER", (u"unix:"_qs + proxy.path()).toUtf8());
        std::optional<bool> found;
        {
            PulseAudioInputService service;
            [](PulseAudioInputService &service, std::optional<bool> &found) -> QCoro::Task<> {
                found = co_await service.hasInputDevice();
            }(service, found);
            QTRY_VERIFY_WITH_TIMEOUT(found.has_value(), 15000);
            QVERIFY(proxy.stopped());
            QVERIFY(!*found);
            QVERIFY(service.isNotAnswering());
        }
        qputenv("PULSE_SERVER", server().toUtf8());
        proxy.resume();
        // Once the server answers again, so does the check.
        PulseAudioInputService service;
        QVERIFY(QCoro::waitFor(service.hasInputDevice()));
        QVERIFY(!service.isNotAnswering());
    }

    // The server going away ends a running capture: the capture says so once, after every
    // sample it had, and survives a stop afterwards.
    void survivesItsServerGoing()
    {
        PulseAudioInputService service;
        QVERIFY(QCoro::waitFor(service.hasInputDevice()));
        std::unique_ptr<AudioInput> input = service.createInput();
        recordSomething(*input);
        QSignalSpy failed(input.get(), &AudioInput::failed);

        stopServer();
        QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, 5000);
        QVERIFY(!failed.at(0).at(0).toString().isEmpty());
        QVERIFY(!QCoro::waitFor(service.hasInputDevice()));
        input->stop();
        input->stop();
        input.reset();

        // A restarted server is found again without restarting the application.
        startServer();
        addMicrophone();
        QVERIFY(QCoro::waitFor(service.hasInputDevice()));
        input = service.createInput();
        recordSomething(*input);
    }

    // The server killed and started again (after a crash, an upgrade, or the user restarting it)
    // between captures or while one records: a new capture records on the new server without a
    // check of the microphone first, as a press opens it, and so does the capture that ended.
    void recordsOnTheRestartedServer_data()
    {
        QTest::addColumn<bool>("whileRecording");
        QTest::newRow("killed between captures") << false;
        QTest::newRow("killed while a capture records") << true;
    }
    void recordsOnTheRestartedServer()
    {
        QFETCH(bool, whileRecording);
        PulseAudioInputService service;
        QVERIFY(QCoro::waitFor(service.hasInputDevice()));
        const std::unique_ptr<AudioInput> input = service.createInput();
        recordSomething(*input);
        QSignalSpy failed(input.get(), &AudioInput::failed);
        if (!whileRecording) {
            input->stop();
        }
        stopServer();
        if (whileRecording) {
            QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, 5000);
        }
        startServer();
        addMicrophone();

        const std::unique_ptr<AudioInput> next = service.createInput();
        recordSomething(*next);
        next->stop();
        recordSomething(*input);
        input->stop();
        QVERIFY(DesktopTest::waitFor(
            [&] {
                return ownRecordStreams() == 0;
            },
            10000));
    }

    // A server stopped past libpulse's 30 s for a stream request: libpulse gives the stream up and
    // forgets it, but the server makes it once it runs again. It is closed then, not held
    // recording until the application ends, and the next capture records.
    void streamUnansweredPastTheLibraryTimeoutIsClosed()
    {
        PulseAudioInputService service;
        QVERIFY(QCoro::waitFor(service.hasInputDevice()));
        QCOMPARE(ownRecordStreams(), 0);
        const std::unique_ptr<AudioInput> input = service.createInput();
        const pid_t serverPid = pid_t(m_server.processId());
        QCOMPARE(::kill(serverPid, SIGSTOP), 0);
        auto resume = qScopeGuard([serverPid] {
            ::kill(serverPid, SIGCONT);
        });
        QElapsedTimer stopped;
        stopped.start();
        QVERIFY(QCoro::waitFor(input->start()));
        waitUntilTheLibraryGivesUp(server());
        if (QTest::currentTestFailed()) {
            return;
        }
        QCOMPARE(::kill(serverPid, SIGCONT), 0);
        qInfo("the server was stopped for %lld ms", stopped.elapsed());

        nextCaptureHoldsTheOnlyRecordStream(service);
    }
};

int main(int argc, char *argv[])
{
    if (const int code = DesktopTest::requireDesktop(); code != 0) {
        return code;
    }
    QCoreApplication app(argc, argv);
    TestPulseAudioInput test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_pulseaudioinput.moc"
