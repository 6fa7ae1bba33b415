#pragma once

#include <QByteArray>
#include <QList>
#include <optional>

// Messages between Tavlen and a helper process of its own over the helper's standard input and
// output. A frame is its length (4 bytes, little endian, counting the kind and the payload), a
// kind (1 byte) and the payload. What the kinds mean is the business of each pair of ends.
struct ProcessFrame {
    quint8 kind = 0;
    QByteArray payload;

    static QByteArray encode(quint8 kind, const QByteArray &payload = {});
};

// Gathers frames from a byte stream that arrives in pieces of any size.
class ProcessFrameReader
{
public:
    // A frame longer than this ends the stream: the other end is not speaking this protocol.
    static constexpr qsizetype maximumFrameSize = 64 * 1024 * 1024;

    void append(const QByteArray &bytes);
    // The next whole frame, if one has arrived.
    std::optional<ProcessFrame> next();
    bool isBroken() const
    {
        return m_broken;
    }

private:
    QByteArray m_buffer;
    qsizetype m_read = 0;
    bool m_broken = false;
};

// Payload helpers: numbers little endian.
namespace ProcessFrameData
{
void appendNumber(QByteArray &payload, quint64 value);
// Reads a number at `offset` and moves past it; nullopt when the payload is too short.
std::optional<quint64> readNumber(const QByteArray &payload, qsizetype &offset);
}
