#pragma once

#include "audioinputservice.h"
#include "pulseaudioconnection.h"

#include <QFuture>
#include <QPointer>
#include <QThreadPool>
#include <memory>

// Captures of the PulseAudio server's default source over one shared connection, made anew
// when the server went away since its last use. Connecting can take up to the connection's
// time-out, so it happens on a thread of its own; concurrent checks share one attempt.
class PulseAudioInputService : public AudioInputService
{
    Q_OBJECT
public:
    explicit PulseAudioInputService(QObject *parent = nullptr);
    ~PulseAudioInputService() override;

    QCoro::Task<bool> hasInputDevice() override;
    bool isNotAnswering() const override;
    void stopConnecting() override;
    // Captures over the connection the last check found; one that has ended by the start is
    // made anew first.
    std::unique_ptr<AudioInput> createInput() override;

private:
    struct Attempt {
        std::shared_ptr<PulseAudioConnection> connection;
        bool notAnswering = false;
    };

    QCoro::Task<std::shared_ptr<PulseAudioConnection>> connection();
    // Outlives the service: a capture may ask after it has gone.
    static QCoro::Task<std::shared_ptr<PulseAudioConnection>> reconnect(QPointer<PulseAudioInputService> service);

    // Open captures keep their connection until they end.
    std::shared_ptr<PulseAudioConnection> m_connection;
    bool m_notAnswering = false; // the last attempt met a server that did not answer
    bool m_stoppedConnecting = false; // quitting
    QFuture<Attempt> m_opening;
    // Ends the last attempt; shared with it, which runs on the connector's thread.
    std::shared_ptr<PulseAudioConnection::Cancel> m_cancelOpening;
    QThreadPool m_connector;
};
