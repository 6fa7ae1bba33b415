/*
 * Frames messages for a helper's pipes: encode writes one frame, and the reader keeps a buffer
 * plus a read offset, returning whole frames only and stopping for good on a length it rejects.
 */
#include "processframes.h"

#include <QtEndian>

QByteArray ProcessFrame::encode(quint8 kind, const QByteArray &payload)
{
    QByteArray frame;
    frame.reserve(5 + payload.size());
    // The length counts the kind byte, so kind 3 with payload "ab" encodes as 03 00 00 00 03 'a'
    // 'b'.
    const auto length = qToLittleEndian(quint32(payload.size() + 1));
    frame.append(reinterpret_cast<const char *>(&length), sizeof length);
    frame.append(char(kind));
    frame.append(payload);
    return frame;
}

void ProcessFrameReader::append(const QByteArray &bytes)
{
    m_buffer.append(bytes);
}

std::optional<ProcessFrame> ProcessFrameReader::next()
{
    if (m_broken || m_buffer.size() - m_read < 4) {
        return std::nullopt;
    }
    const quint32 length = qFromLittleEndian<quint32>(m_buffer.constData() + m_read);
    // A zero length cannot hold the kind byte; once broken, next returns nothing however many
    // bytes arrive.
    if (length == 0 || length > maximumFrameSize) {
        m_broken = true;
        return std::nullopt;
    }
    // An incomplete frame stays buffered and m_read is not moved.
    if (m_buffer.size() - m_read - 4 < qsizetype(length)) {
        return std::nullopt;
    }
    ProcessFrame frame;
    frame.kind = quint8(m_buffer.at(m_read + 4));
    frame.payload = m_buffer.mid(m_read + 5, length - 1);
    m_read += 4 + length;
    // Drop what was read once it is most of the buffer, not on every frame.
    if (m_read > 64 * 1024 && m_read * 2 > m_buffer.size()) {
        m_buffer.remove(0, m_read);
        m_read = 0;
    }
    return frame;
}

void ProcessFrameData::appendNumber(QByteArray &payload, quint64 value)
{
    const auto little = qToLittleEndian(value);
    payload.append(reinterpret_cast<const char *>(&little), sizeof little);
}

std::optional<quint64> ProcessFrameData::readNumber(const QByteArray &payload, qsizetype &offset)
{
    if (payload.size() - offset < qsizetype(sizeof(quint64))) {
        return std::nullopt;
    }
    const quint64 value = qFromLittleEndian<quint64>(payload.constData() + offset);
    offset += sizeof(quint64);
    return value;
}
