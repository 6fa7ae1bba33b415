// The Qt capture against a PulseAudio server of its own, which the test can take away: the
// capture must survive its server going while it records.
#include "desktoptest.h"
#include "platform/linux/qtaudioinput.h"

#include <QCoreApplication>
#include <QMediaDevices>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

class TestQtAudioInput : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QProcess m_server;
    QProcess m_feed;

    QString socket() const
    {
        return m_dir.filePath(u"native"_qs);
    }

private Q_SLOTS:
    void initTestCase()
    {
        const bool present = !DesktopTest::run(u"which"_qs, { u"pulseaudio"_qs }).isEmpty();
        QCOMPARE(DesktopTest::requireComponent(present, u"pulseaudio"_qs), 0);
        QFile script(m_dir.filePath(u"server.pa"_qs));
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write(QStringLiteral("load-module module-native-protocol-unix socket=%1 auth-anonymous=1\n"
                                    "load-module module-null-sink sink_name=speaker rate=16000 channels=1\n"
                                    "load-module module-remap-source source_name=mic master=speaker.monitor\n"
                                    "set-default-source mic\n")
                         .arg(socket())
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
            { u"-n"_qs, u"-F"_qs, script.fileName(), u"--daemonize=no"_qs, u"--use-pid-file=no"_qs,
                u"--exit-idle-time=-1"_qs, u"--log-target=stderr"_qs });
        QVERIFY(m_server.waitForStarted());
        const QString server = u"unix:"_qs + socket();
        QVERIFY(DesktopTest::waitFor(
            [&] {
                int code = -1;
                DesktopTest::run(u"pactl"_qs, { u"-s"_qs, server, u"info"_qs }, 5000, &code);
                return code == 0;
            },
            10000));
        // Qt reads the server once, at its first use of the audio system.
        qputenv("PULSE_SERVER", server.toUtf8());
        m_feed.start(u"pacat"_qs,
            { u"-s"_qs, server, u"--playback"_qs, u"--device=speaker"_qs, u"--raw"_qs, u"--rate=16000"_qs,
                u"--channels=1"_qs, u"--format=s16le"_qs, u"/dev/urandom"_qs });
        QVERIFY(m_feed.waitForStarted());
    }

    void cleanupTestCase()
    {
        for (QProcess *process : { &m_feed, &m_server }) {
            process->kill();
            process->waitForFinished(5000);
        }
    }

    void serverGoingWhileRecording()
    {
        const QAudioDevice device = QMediaDevices::defaultAudioInput();
        QVERIFY(!device.isNull());
        auto input = std::make_unique<QtAudioInput>(device);
        QSignalSpy samples(input.get(), &AudioInput::samplesCaptured);
        QString error;
        QVERIFY2(input->start(&error), qPrintable(error));
        QVERIFY(DesktopTest::waitFor([&] { return samples.size() > 0; }, 10000));

        // Qt drops the capture's device when its server goes away.
        m_server.kill();
        QVERIFY(m_server.waitForFinished(5000));
        QTest::qWait(1000);
        input->stop();
        input->stop();
        input.reset();
    }
};

int main(int argc, char *argv[])
{
    if (const int code = DesktopTest::requireDesktop(); code != 0) {
        return code;
    }
    QCoreApplication app(argc, argv);
    TestQtAudioInput test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_qtaudioinput.moc"
