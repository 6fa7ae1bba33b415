#pragma once

#include "audioinputservice.h"

class PulseAudioConnection;

// Captures of the PulseAudio server's default source over one shared connection, made anew
// when the server went away since its last use.
class PulseAudioInputService : public AudioInputService
{
    Q_OBJECT
public:
    explicit PulseAudioInputService(QObject *parent = nullptr);
    ~PulseAudioInputService() override;

    bool hasInputDevice() const override;
    std::unique_ptr<AudioInput> createInput() override;

private:
    std::shared_ptr<PulseAudioConnection> connection() const;

    // Open captures keep their connection until they end.
    mutable std::shared_ptr<PulseAudioConnection> m_connection;
};
