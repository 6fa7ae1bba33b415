#include "pulseaudioinputservice.h"

#include "pulseaudioconnection.h"
#include "pulseaudioinput.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcPulseAudio, "tavlen.platform.pulseaudio")

PulseAudioInputService::PulseAudioInputService(QObject *parent) : AudioInputService(parent)
{ }

PulseAudioInputService::~PulseAudioInputService() = default;

std::shared_ptr<PulseAudioConnection> PulseAudioInputService::connection() const
{
    if (m_connection && m_connection->isReady()) {
        return m_connection;
    }
    QString error;
    m_connection = PulseAudioConnection::open(&error);
    if (!m_connection) {
        qCWarning(lcPulseAudio) << "no audio server:" << error;
    }
    return m_connection;
}

bool PulseAudioInputService::hasInputDevice() const
{
    const std::shared_ptr<PulseAudioConnection> server = connection();
    return server && server->hasMicrophone();
}

std::unique_ptr<AudioInput> PulseAudioInputService::createInput()
{
    return std::make_unique<PulseAudioInput>(connection());
}
