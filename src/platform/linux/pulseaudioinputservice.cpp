#include "pulseaudioinputservice.h"

#include "pulseaudioconnection.h"
#include "pulseaudioinput.h"

#include <QLoggingCategory>

#include <pulse/introspect.h>
#include <pulse/thread-mainloop.h>

Q_LOGGING_CATEGORY(lcPulseAudio, "tavlen.platform.pulseaudio")

namespace {
struct SourceQuery
{
    PulseAudioConnection *connection = nullptr;
    bool found = false;
};

void onSourceInfo(pa_context *, const pa_source_info *info, int last, void *userdata)
{
    auto *query = static_cast<SourceQuery *>(userdata);
    if (last == 0 && info && info->monitor_of_sink == PA_INVALID_INDEX) {
        query->found = true;
    }
    if (last != 0) {
        query->connection->signal();
    }
}
} // namespace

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
    if (!server) {
        return false;
    }
    SourceQuery query{server.get()};
    PulseAudioConnection::Locker locker(*server);
    pa_operation *operation = pa_context_get_source_info_list(server->context(), onSourceInfo, &query);
    if (!operation) {
        return false;
    }
    // A connection lost meanwhile cancels the operation and wakes the wait.
    while (pa_operation_get_state(operation) == PA_OPERATION_RUNNING) {
        server->wait();
    }
    pa_operation_unref(operation);
    return query.found;
}

std::unique_ptr<AudioInput> PulseAudioInputService::createInput()
{
    return std::make_unique<PulseAudioInput>(connection());
}
