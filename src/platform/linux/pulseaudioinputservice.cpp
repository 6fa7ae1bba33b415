#include "pulseaudioinputservice.h"

#include "pulseaudioconnection.h"
#include "pulseaudioinput.h"

#include <QLoggingCategory>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

Q_LOGGING_CATEGORY(lcPulseAudio, "tavlen.platform.pulseaudio")

PulseAudioInputService::PulseAudioInputService(QObject *parent) : AudioInputService(parent)
{
    m_connector.setMaxThreadCount(1);
    // Connect early, so the first check finds the server ready.
    connection();
}

PulseAudioInputService::~PulseAudioInputService()
{
    // A connection attempt under way ends at once, not after its time-out: a quit keeps its bound.
    stopConnecting();
    m_connector.waitForDone();
}

void PulseAudioInputService::stopConnecting()
{
    m_stoppedConnecting = true;
    if (m_cancelOpening) {
        m_cancelOpening->cancel();
    }
}

QCoro::Task<std::shared_ptr<PulseAudioConnection>> PulseAudioInputService::connection()
{
    // Copies: GCC 12 moves from a data member named in co_return.
    if (m_connection && m_connection->isReady()) {
        std::shared_ptr<PulseAudioConnection> ready = m_connection;
        co_return ready;
    }
    if (m_stoppedConnecting) {
        co_return std::shared_ptr<PulseAudioConnection>();
    }
    if (!m_opening.isValid() || m_opening.isFinished()) {
        auto cancel = std::make_shared<PulseAudioConnection::Cancel>();
        m_cancelOpening = cancel;
        m_opening = QtConcurrent::run(&m_connector, [cancel] {
            Attempt attempt;
            QString error;
            attempt.connection = PulseAudioConnection::open(&error, &attempt.notAnswering, cancel.get());
            if (!attempt.connection) {
                qCWarning(lcPulseAudio) << "no audio server:" << error;
            }
            return attempt;
        });
    }
    QPointer<PulseAudioInputService> self(this);
    QFuture<Attempt> opening = m_opening;
    const Attempt attempt = co_await opening;
    std::shared_ptr<PulseAudioConnection> opened = attempt.connection;
    if (!self) {
        co_return opened;
    }
    // Concurrent checks share the attempt; the first to resume keeps its result.
    if (!m_connection || !m_connection->isReady()) {
        m_connection = opened;
        m_notAnswering = attempt.notAnswering;
    }
    std::shared_ptr<PulseAudioConnection> current = m_connection;
    co_return current;
}

QCoro::Task<bool> PulseAudioInputService::hasInputDevice()
{
    // A named task: GCC 12 destroys temporaries of a co_await expression twice.
    QCoro::Task<std::shared_ptr<PulseAudioConnection>> connecting = connection();
    const std::shared_ptr<PulseAudioConnection> server = co_await std::move(connecting);
    co_return server && server->hasMicrophone();
}

bool PulseAudioInputService::isNotAnswering() const
{
    return m_notAnswering;
}

QCoro::Task<std::shared_ptr<PulseAudioConnection>> PulseAudioInputService::reconnect(
    QPointer<PulseAudioInputService> service)
{
    if (!service) {
        co_return std::shared_ptr<PulseAudioConnection>();
    }
    QCoro::Task<std::shared_ptr<PulseAudioConnection>> connecting = service->connection();
    co_return co_await std::move(connecting);
}

std::unique_ptr<AudioInput> PulseAudioInputService::createInput()
{
    // A capture whose connection has ended by its start makes a new one here: a press after the
    // server restarted records on the new server, and later captures share that connection.
    auto input = std::make_unique<PulseAudioInput>(m_connection, [service = QPointer(this)] {
        return reconnect(service);
    });
    // A server that took the connection but does not answer a capture is not answering either.
    connect(input.get(), &PulseAudioInput::serverAnswered, this, [this](bool answered) {
        m_notAnswering = !answered;
    });
    return input;
}
