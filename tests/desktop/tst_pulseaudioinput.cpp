// The PulseAudio capture against a server of its own, which the test changes and takes away:
// the capture must survive its server going while it records, and work again once it is back.
#include "desktoptest.h"
#include "ownaudioserver.h"
#include "platform/linux/pulseaudioinputservice.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalServer>
#include <QMutex>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <csignal>
#include <optional>

// The lines of the audio layer's logging category, from any thread, while it lives.
class AudioLayerLog
{
public:
    AudioLayerLog()
    {
        s_previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &context, const QString &text) {
            if (QByteArray(context.category) == "tavlen.platform.pulseaudio") {
                QMutexLocker locker(&s_lock);
                s_lines.append(text);
            }
            s_previous(type, context, text);
        });
    }
    ~AudioLayerLog()
    {
        qInstallMessageHandler(s_previous);
        QMutexLocker locker(&s_lock);
        s_lines.clear();
    }
    QStringList lines() const
    {
        QMutexLocker locker(&s_lock);
        return s_lines;
    }

private:
    static inline QMutex s_lock;
    static inline QStringList s_lines;
    static inline QtMessageHandler s_previous = nullptr;
};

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

    // The index of the test's server's source of that name; -1 when it has none.
    int sourceIndex(const QString &name)
    {
        const QString listed
            = DesktopTest::run(u"pactl"_qs, { u"-s"_qs, server(), u"list"_qs, u"short"_qs, u"sources"_qs });
        for (const QString &line : listed.split(u'\n', Qt::SkipEmptyParts)) {
            const QStringList fields = line.split(u'\t');
            if (fields.size() > 1 && fields.at(1) == name) {
                return fields.at(0).toInt();
            }
        }
        return -1;
    }

    // The source this process's record stream is on; -1 when it holds none.
    int ownRecordStreamSource()
    {
        const QString listed
            = DesktopTest::run(u"pactl"_qs, { u"-s"_qs, server(), u"list"_qs, u"source-outputs"_qs }, 5000);
        const QString pid = u"application.process.id = \"%1\""_qs.arg(QCoreApplication::applicationPid());
        for (const QString &block : listed.split(u"Source Output #"_qs)) {
            const QRegularExpressionMatch source = QRegularExpression(u"\\n\\s*Source: (\\d+)"_qs).match(block);
            if (block.contains(pid) && source.hasMatch()) {
                return source.captured(1).toInt();
            }
        }
        return -1;
    }

    // A microphone that hears silence, the default source; the speaker's monitor and the
    // remapped microphone hear the speaker's noise. With `onlyOne`, the remapped one goes.
    void addQuietMicrophone(bool onlyOne)
    {
        QVERIFY(pactl({ u"load-module"_qs, u"module-null-source"_qs, u"source_name=quiet"_qs, u"rate=16000"_qs,
            u"channels=1"_qs }));
        QVERIFY(pactl({ u"set-default-source"_qs, u"quiet"_qs }));
        if (onlyOne) {
            QVERIFY(pactl({ u"unload-module"_qs, u"module-remap-source"_qs }));
        }
    }

    // The sources as addMicrophone left them.
    void restoreMicrophones()
    {
        pactl({ u"unload-module"_qs, u"module-null-source"_qs });
        if (sourceIndex(u"mic"_qs) < 0) {
            addMicrophone();
        }
        pactl({ u"set-default-source"_qs, u"mic"_qs });
    }

    static bool isSilent(const QByteArray &pcm)
    {
        return std::all_of(pcm.cbegin(), pcm.cend(), [](char byte) {
            return byte == 0;
        });
    }

    // Reads the events `pactl subscribe` has printed into `seen` up to a marker made now: every
    // event before it is then in. Until the subscription is on, a marker may go unseen: another
    // one is made then.
    void eventsUpTo(QProcess &events, QString &seen)
    {
        const QDeadlineTimer deadline(20000);
        for (;;) {
            int code = -1;
            const QString module = DesktopTest::run(u"pactl"_qs,
                { u"-s"_qs, server(), u"load-module"_qs, u"module-null-sink"_qs, u"sink_name=marker"_qs }, 5000, &code)
                                       .trimmed();
            QCOMPARE(code, 0);
            const QString marker = u"Event 'new' on module #%1\n"_qs.arg(module);
            const bool shown = DesktopTest::waitFor(
                [&] {
                    seen += QString::fromUtf8(events.readAllStandardOutput());
                    return seen.contains(marker);
                },
                1000);
            QVERIFY(pactl({ u"unload-module"_qs, module }));
            if (shown) {
                return;
            }
            QVERIFY2(!deadline.hasExpired(), qPrintable(u"no marker seen; the events:\n"_qs + seen));
        }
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
            return command == AudioServerProxy::createRecordStreamCommand && ++recordRequests == 1
                ? AudioServerProxy::Action::cut
                : AudioServerProxy::Action::pass;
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

    // A quit while a connection attempt waits on a server that takes the connection and never
    // answers: the attempt ends at once, not after its time-out, whether the service is told to
    // stop connecting (which also makes no new attempt) or is destroyed.
    void connectionAttemptEndsAtOnceWhenConnectingStops_data()
    {
        QTest::addColumn<bool>("destroyed");
        QTest::newRow("told to stop connecting") << false;
        QTest::newRow("destroyed") << true;
    }
    void connectionAttemptEndsAtOnceWhenConnectingStops()
    {
        QFETCH(bool, destroyed);
        QLocalServer silent; // listens, so connecting succeeds; never speaks the protocol
        QVERIFY(silent.listen(m_dir.filePath(u"silent"_qs)));
        QSignalSpy taken(&silent, &QLocalServer::newConnection);
        qputenv("PULSE_SERVER", (u"unix:"_qs + silent.fullServerName()).toUtf8());
        const auto restore = qScopeGuard([this] {
            qputenv("PULSE_SERVER", server().toUtf8());
        });
        const AudioLayerLog log;
        auto service = std::make_unique<PulseAudioInputService>();
        std::optional<bool> found;
        [](PulseAudioInputService &service, std::optional<bool> &found) -> QCoro::Task<> {
            found = co_await service.hasInputDevice();
        }(*service, found);
        // The attempt waits on the server.
        QVERIFY(taken.wait());
        if (destroyed) {
            service.reset();
        } else {
            service->stopConnecting();
        }
        QTRY_VERIFY(found.has_value());
        QVERIFY(!*found);
        if (!destroyed) {
            QVERIFY(service->isNotAnswering());
            QVERIFY(!QCoro::waitFor(service->hasInputDevice()));
        }
        QCOMPARE(log.lines(), QStringList { u"no audio server: \"Connecting to the audio server was given up\""_qs });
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

    // The microphone goes while a capture records (a headset unplugged), or the default source
    // changes; the server moves the stream. Onto an output's monitor, what the speakers play is
    // never delivered, also while the look at the new source waits for the server: the capture
    // fails once, after the samples it had, and holds no stream. Onto another microphone, it
    // records on.
    void sourceChangesWhileRecording_data()
    {
        QTest::addColumn<bool>("anotherMicrophone");
        QTest::addColumn<QStringList>("change");
        QTest::addColumn<bool>("lookAnsweredLate");
        QTest::addColumn<bool>("recordsOn");
        const QStringList unplugged { u"unload-module"_qs, u"module-null-source"_qs };
        QTest::newRow("microphone unplugged, only a monitor left: the speakers were recorded")
            << false << unplugged << false << false;
        QTest::newRow("microphone unplugged, only a monitor left, the look at it answered late: the speakers "
                      "were recorded meanwhile")
            << false << unplugged << true << false;
        QTest::newRow("default set to a monitor: the speakers were recorded")
            << true << QStringList { u"set-default-source"_qs, u"speaker.monitor"_qs } << false << false;
        QTest::newRow("microphone unplugged, another left: the recording ended") << true << unplugged << false << true;
        QTest::newRow("default set to another microphone: the recording ended")
            << true << QStringList { u"set-default-source"_qs, u"mic"_qs } << false << true;
    }
    void sourceChangesWhileRecording()
    {
        QFETCH(bool, anotherMicrophone);
        QFETCH(QStringList, change);
        QFETCH(bool, lookAnsweredLate);
        QFETCH(bool, recordsOn);
        const auto restore = qScopeGuard([this] {
            restoreMicrophones();
            qputenv("PULSE_SERVER", server().toUtf8());
        });
        addQuietMicrophone(!anotherMicrophone);
        if (QTest::currentTestFailed()) {
            return;
        }
        // Holds the capture's second look at a source, the one after the move, until released.
        int looks = 0;
        AudioServerProxy proxy(m_dir.filePath(u"native"_qs), [&looks, lookAnsweredLate](quint32 command) {
            return lookAnsweredLate && command == AudioServerProxy::getSourceInfoCommand && ++looks == 2
                ? AudioServerProxy::Action::hold
                : AudioServerProxy::Action::pass;
        });
        QVERIFY(proxy.listen(m_dir.filePath(u"holding"_qs)));
        qputenv("PULSE_SERVER", (u"unix:"_qs + proxy.path()).toUtf8());
        PulseAudioInputService service;
        QVERIFY(QCoro::waitFor(service.hasInputDevice()));
        // Before the capture, which may deliver as it goes.
        QByteArray recorded;
        int failures = 0;
        int late = 0;
        const std::unique_ptr<AudioInput> input = service.createInput();
        connect(input.get(), &AudioInput::samplesCaptured, this, [&](const QByteArray &pcm) {
            recorded += pcm;
            late += failures;
        });
        connect(input.get(), &AudioInput::failed, this, [&] {
            ++failures;
        });
        const std::optional<QString> error = QCoro::waitFor(input->start());
        QVERIFY2(!error, qPrintable(error.value_or(QString())));
        QVERIFY(DesktopTest::waitFor(
            [&] {
                return recorded.size() >= 3 * 640;
            },
            10000));
        QVERIFY(isSilent(recorded));
        const qsizetype before = recorded.size();

        QVERIFY(pactl(change));
        if (lookAnsweredLate) {
            // The monitor's samples reach the capture meanwhile.
            QVERIFY(DesktopTest::waitFor(
                [&] {
                    return proxy.isHolding();
                },
                10000));
            const qint64 held = proxy.bytesToClients();
            QVERIFY(DesktopTest::waitFor(
                [&] {
                    return proxy.bytesToClients() - held >= 8 * 640;
                },
                10000));
            proxy.release();
        }
        if (recordsOn) {
            // The remapped microphone hears the speaker's noise.
            QVERIFY2(DesktopTest::waitFor(
                         [&] {
                             return !isSilent(recorded.mid(before));
                         },
                         10000),
                "nothing was recorded after the move");
            QCOMPARE(ownRecordStreamSource(), sourceIndex(u"mic"_qs));
            QCOMPARE(failures, 0);
            input->stop();
            return;
        }
        QTRY_COMPARE_WITH_TIMEOUT(failures, 1, 5000);
        // Closed by the capture itself, before its owner stops it.
        QVERIFY2(DesktopTest::waitFor(
                     [&] {
                         return ownRecordStreams() == 0;
                     },
                     10000),
            qPrintable(u"record streams held: %1"_qs.arg(ownRecordStreams())));
        QCoreApplication::processEvents();
        QCOMPARE(late, 0);
        QVERIFY2(isSilent(recorded), "what the speakers played was delivered");
        input->stop();
        QCOMPARE(failures, 1);
    }

    // A start while the default source is an output's monitor records another microphone, or,
    // with none left, is refused without opening a stream on the monitor even for a moment. The
    // default set to a monitor after the capture chose its source, as the stream opens, refuses
    // the start too: nothing of the monitor is delivered, and no stream stays.
    void startWhileTheDefaultIsAMonitor_data()
    {
        QTest::addColumn<bool>("microphoneLeft");
        QTest::addColumn<bool>("asItOpens");
        QTest::addColumn<bool>("records");
        QTest::newRow("a microphone left: the monitor was recorded") << true << false << true;
        QTest::newRow("no microphone left: a stream opened on the monitor before the refusal")
            << false << false << false;
        QTest::newRow("set as the stream opens: the monitor was recorded") << true << true << false;
    }
    void startWhileTheDefaultIsAMonitor()
    {
        QFETCH(bool, microphoneLeft);
        QFETCH(bool, asItOpens);
        QFETCH(bool, records);
        const auto restore = qScopeGuard([this] {
            restoreMicrophones();
            qputenv("PULSE_SERVER", server().toUtf8());
        });
        addQuietMicrophone(true);
        if (QTest::currentTestFailed()) {
            return;
        }
        if (!microphoneLeft) {
            QVERIFY(pactl({ u"unload-module"_qs, u"module-null-source"_qs }));
        }
        const QStringList toTheMonitor { u"set-default-source"_qs, u"speaker.monitor"_qs };
        if (!asItOpens) {
            QVERIFY(pactl(toTheMonitor));
        }
        // Holds the stream request, so that the default changes after the capture chose its source.
        AudioServerProxy proxy(m_dir.filePath(u"native"_qs), [asItOpens](quint32 command) {
            return asItOpens && command == AudioServerProxy::createRecordStreamCommand ? AudioServerProxy::Action::hold
                                                                                       : AudioServerProxy::Action::pass;
        });
        QVERIFY(proxy.listen(m_dir.filePath(u"opening"_qs)));
        qputenv("PULSE_SERVER", (u"unix:"_qs + proxy.path()).toUtf8());
        // The server's own account of every stream made, however briefly.
        QProcess events;
        events.start(u"pactl"_qs, { u"-s"_qs, server(), u"subscribe"_qs });
        QVERIFY(events.waitForStarted());
        const auto endEvents = qScopeGuard([&events] {
            events.kill();
            events.waitForFinished(5000);
        });
        QString seen;
        eventsUpTo(events, seen);
        if (QTest::currentTestFailed()) {
            return;
        }
        seen.clear();

        PulseAudioInputService service;
        QByteArray recorded;
        const std::unique_ptr<AudioInput> input = service.createInput();
        connect(input.get(), &AudioInput::samplesCaptured, this, [&](const QByteArray &pcm) {
            recorded += pcm;
        });
        auto outcome = std::make_shared<std::optional<std::optional<QString>>>();
        [](AudioInput *input, std::shared_ptr<std::optional<std::optional<QString>>> outcome) -> QCoro::Task<> {
            *outcome = co_await input->start();
        }(input.get(), outcome);
        if (asItOpens) {
            QVERIFY(DesktopTest::waitFor(
                [&] {
                    return proxy.isHolding();
                },
                10000));
            QVERIFY(pactl(toTheMonitor));
            proxy.release();
        }
        QVERIFY(DesktopTest::waitFor(
            [&] {
                return outcome->has_value();
            },
            10000));
        const std::optional<QString> error = **outcome;
        if (records) {
            QVERIFY2(!error, qPrintable(error.value_or(QString())));
            QVERIFY(DesktopTest::waitFor(
                [&] {
                    return recorded.size() >= 3 * 640;
                },
                10000));
            QVERIFY2(isSilent(recorded), "the speaker's monitor was recorded");
            QCOMPARE(ownRecordStreamSource(), sourceIndex(u"quiet"_qs));
            input->stop();
            return;
        }
        QVERIFY(error);
        QVERIFY2(recorded.isEmpty(), "the speaker's monitor was recorded");
        if (!asItOpens) {
            eventsUpTo(events, seen);
            if (QTest::currentTestFailed()) {
                return;
            }
            QVERIFY2(!seen.contains(u"on source-output"_qs), qPrintable(seen));
        }
        QVERIFY2(DesktopTest::waitFor(
                     [&] {
                         return ownRecordStreams() == 0;
                     },
                     10000),
            qPrintable(u"record streams held: %1"_qs.arg(ownRecordStreams())));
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
