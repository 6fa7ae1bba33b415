/*
 * Records from one Qt audio device as mono 16-bit samples and emits them only in whole samples.
 * start opens a QAudioSource in push mode, each readyRead calls readAvailable, and a byte left
 * over from one read is carried into the next. stop tears everything down and drops that byte.
 */
#include "qtaudioinput.h"

#include <QAudioSource>

QtAudioInput::QtAudioInput(const QAudioDevice &device, QObject *parent) : AudioInput(parent), m_device(device)
{ }

QtAudioInput::~QtAudioInput()
{
    stop();
}

bool QtAudioInput::start(QString *error)
{
    // Stopping first keeps a repeated start from leaving the earlier source running.
    stop();
    if (m_device.isNull()) {
        *error = QStringLiteral("No audio input device is available");
        return false;
    }
    QAudioFormat format;
    format.setSampleRate(sampleRate);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Int16);
    m_source = new QAudioSource(m_device, format, this);
    m_io = m_source->start();
    // On either failure the source is deleted and both pointers reset, so a later stop returns
    // early.
    if (!m_io || m_source->error() != QAudio::NoError) {
        *error = QStringLiteral("The audio input could not be opened (error %1)").arg(int(m_source->error()));
        delete m_source;
        m_source = nullptr;
        m_io = nullptr;
        return false;
    }
    connect(m_io, &QIODevice::readyRead, this, &QtAudioInput::readAvailable);
    return true;
}

void QtAudioInput::stop()
{
    if (!m_source) {
        return;
    }
    if (m_io) {
        // Disconnecting first keeps any further readyRead from reaching readAvailable during
        // teardown.
        m_io->disconnect(this);
    }
    m_source->stop();
    delete m_source;
    m_source = nullptr;
    m_io = nullptr;
    // Clearing the byte keeps a later start from beginning with half a sample from this stream.
    m_oddByte.clear();
}

void QtAudioInput::readAvailable()
{
    // m_io is a QPointer, so it is null once the source has deleted the device.
    if (!m_io) {
        return;
    }
    QByteArray data = m_oddByte + m_io->readAll();
    m_oddByte.clear();
    // For example, 5 bytes emit 4 (two samples) and keep 1, which joins the next read.
    if (data.size() % 2) {
        m_oddByte = data.right(1);
        data.chop(1);
    }
    if (!data.isEmpty()) {
        Q_EMIT samplesCaptured(data);
    }
}
