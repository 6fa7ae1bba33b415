#pragma once

#include "desktoptest.h"
#include "testpaths.h"

#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>
#include <csignal>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

// A PulseAudio server of the test's own with a virtual microphone (a null sink's monitor) that
// the test speaks into: a test may stop or kill it without breaking the desktop's server for
// the tests after it. Without shared memory, so a proxy can stand between it and a client.
class OwnAudioServer
{
public:
    ~OwnAudioServer()
    {
        kill();
    }
    bool start()
    {
        QFile script(m_dir.filePath(QStringLiteral("server.pa")));
        if (!script.open(QIODevice::WriteOnly)) {
            return false;
        }
        script.write(QStringLiteral("load-module module-native-protocol-unix socket=%1 auth-anonymous=1\n"
                                    "load-module module-null-sink sink_name=speaker rate=16000 channels=1 "
                                    "format=s16le\n"
                                    "load-module module-remap-source source_name=mic master=speaker.monitor\n"
                                    "set-default-source mic\n")
                         .arg(socketPath())
                         .toUtf8());
        script.close();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Its own runtime folder and off the session bus: it must not meet the desktop's server.
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.path());
        env.insert(QStringLiteral("HOME"), m_dir.path());
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        env.remove(QStringLiteral("DISPLAY"));
        m_server.setProcessEnvironment(env);
        m_server.setStandardErrorFile(m_dir.filePath(QStringLiteral("server.log")));
        m_server.start(QStringLiteral("pulseaudio"),
            { QStringLiteral("-n"), QStringLiteral("-F"), script.fileName(), QStringLiteral("--daemonize=no"),
                QStringLiteral("--use-pid-file=no"), QStringLiteral("--disable-shm=yes"),
                QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--log-target=stderr") });
        if (!m_server.waitForStarted()) {
            return false;
        }
        const bool answers = DesktopTest::waitFor(
            [this] {
                int code = -1;
                DesktopTest::run(
                    QStringLiteral("pactl"), { QStringLiteral("-s"), address(), QStringLiteral("info") }, 5000, &code);
                return code == 0;
            },
            10000);
        if (!answers) {
            return false;
        }
        // An idle null sink delays the first captured samples by more than a second: keep it fed.
        m_feed.start(QStringLiteral("pacat"),
            { QStringLiteral("-s"), address(), QStringLiteral("--playback"), QStringLiteral("--device=speaker"),
                QStringLiteral("--raw"), QStringLiteral("--rate=16000"), QStringLiteral("--channels=1"),
                QStringLiteral("--format=s16le"), QStringLiteral("/dev/zero") });
        if (!m_feed.waitForStarted()) {
            return false;
        }
        QTest::qWait(2500);
        return true;
    }
    QString socketPath() const
    {
        return m_dir.filePath(QStringLiteral("native"));
    }
    QString address() const
    {
        return QStringLiteral("unix:") + socketPath();
    }
    qint64 pid() const
    {
        return m_server.processId();
    }
    // Speaks a speech fixture into the microphone; true once all of it was played.
    bool say(const QString &fixture)
    {
        QProcess player;
        player.start(QStringLiteral("paplay"),
            { QStringLiteral("-s"), address(), QStringLiteral("--device=speaker"), TestPaths::fixture(fixture) });
        return player.waitForStarted() && player.waitForFinished(20000) && player.exitCode() == 0;
    }
    void kill()
    {
        for (QProcess *process : { &m_feed, &m_server }) {
            if (process->state() != QProcess::NotRunning) {
                ::kill(pid_t(process->processId()), SIGCONT);
                process->kill();
                process->waitForFinished(5000);
            }
        }
    }

private:
    QTemporaryDir m_dir;
    QProcess m_server;
    QProcess m_feed;
};

// Returns once pactl, asking the stopped server at `address`, has given up (libpulse waits 30 s
// for an answer): by then libpulse has given up on any request made before, in any process.
inline void waitUntilTheLibraryGivesUp(const QString &address)
{
    QProcess asker;
    asker.start(QStringLiteral("pactl"), { QStringLiteral("-s"), address, QStringLiteral("info") });
    QVERIFY(asker.waitForStarted());
    QVERIFY(DesktopTest::waitFor(
        [&] {
            return asker.state() == QProcess::NotRunning;
        },
        90000));
    QVERIFY2(asker.exitCode() != 0, "the stopped server answered");
}

// Passes clients' connections through to the test's server packet by packet, and shows `onCommand`
// each command a client sends before it goes on: it passes it on, holds it and what that client
// sends after it until release(), as a server slow to answer would, or cuts that client's
// connection there, as a server going away would.
class AudioServerProxy : public QObject
{
public:
    // Command numbers of the native protocol.
    static constexpr quint32 createRecordStreamCommand = 5, authCommand = 8, setClientNameCommand = 9,
                             getSourceInfoCommand = 23;
    enum class Action { pass, hold, cut };
    using CommandHandler = std::function<Action(quint32 command)>;

    AudioServerProxy(QString target, CommandHandler onCommand)
        : m_target(std::move(target)), m_onCommand(std::move(onCommand))
    {
        connect(&m_listener, &QLocalServer::newConnection, this, &AudioServerProxy::accept);
    }
    bool listen(const QString &path)
    {
        return m_listener.listen(path);
    }
    QString path() const
    {
        return m_listener.fullServerName();
    }
    // The client connections taken so far.
    int connections() const
    {
        return m_connections;
    }
    // What the server has sent to the clients so far, in bytes.
    qint64 bytesToClients() const
    {
        return m_bytesToClients;
    }
    bool isHolding() const
    {
        return bool(m_release);
    }
    // Sends on what a hold kept back, and lets that client's packets through again.
    void release()
    {
        if (m_release) {
            std::exchange(m_release, {})();
        }
    }

private:
    void accept()
    {
        while (QLocalSocket *client = m_listener.nextPendingConnection()) {
            ++m_connections;
            auto *server = new QLocalSocket(client);
            server->connectToServer(m_target);
            auto pending = std::make_shared<QByteArray>();
            auto held = std::make_shared<std::optional<QByteArray>>();
            connect(client, &QLocalSocket::readyRead, this, [this, client, server, pending, held] {
                *pending += client->readAll();
                // Whole packets only: a 20-byte descriptor (its first word the length), then
                // the payload; a command packet's payload starts with its command number.
                while (pending->size() >= 20) {
                    const quint32 length = qFromBigEndian<quint32>(pending->constData());
                    if (pending->size() < 20 + qsizetype(length)) {
                        break;
                    }
                    const QByteArray packet = pending->left(20 + length);
                    pending->remove(0, 20 + length);
                    if (held->has_value()) {
                        **held += packet;
                        continue;
                    }
                    const bool control = qFromBigEndian<quint32>(packet.constData() + 4) == 0xffffffffu;
                    const Action action = control && length >= 5 && packet.at(20) == 'L'
                        ? m_onCommand(qFromBigEndian<quint32>(packet.constData() + 21))
                        : Action::pass;
                    if (action == Action::cut) {
                        pending->clear();
                        server->abort();
                        client->abort();
                        return;
                    }
                    if (action == Action::hold) {
                        *held = packet;
                        m_release = [server = QPointer<QLocalSocket>(server), held] {
                            if (server) {
                                server->write(**held);
                            }
                            held->reset();
                        };
                        continue;
                    }
                    server->write(packet);
                }
            });
            connect(server, &QLocalSocket::readyRead, client, [this, client, server] {
                const QByteArray answer = server->readAll();
                m_bytesToClients += answer.size();
                client->write(answer);
            });
            connect(client, &QLocalSocket::disconnected, server, &QLocalSocket::disconnectFromServer);
            connect(server, &QLocalSocket::disconnected, client, &QLocalSocket::disconnectFromServer);
        }
    }

    QLocalServer m_listener;
    QString m_target;
    CommandHandler m_onCommand;
    int m_connections = 0;
    qint64 m_bytesToClients = 0;
    std::function<void()> m_release;
};

// Stops the test's server (SIGSTOP) right after it has taken a client in: the first request past
// authentication and the client name finds it stopped, as a server that hangs after connecting
// would be.
class StoppingProxy : public AudioServerProxy
{
public:
    StoppingProxy(QString target, qint64 serverPid)
        : AudioServerProxy(std::move(target),
            [this](quint32 command) {
                if (command != authCommand && command != setClientNameCommand && !m_stopped) {
                    m_stopped = ::kill(pid_t(m_serverPid), SIGSTOP) == 0;
                }
                return Action::pass;
            })
        , m_serverPid(serverPid)
    { }
    ~StoppingProxy() override
    {
        resume();
    }
    bool stopped() const
    {
        return m_stopped;
    }
    void resume()
    {
        if (m_stopped) {
            ::kill(pid_t(m_serverPid), SIGCONT);
            m_stopped = false;
        }
    }

private:
    qint64 m_serverPid;
    bool m_stopped = false;
};
