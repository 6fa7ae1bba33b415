#pragma once

#include <QByteArray>
#include <optional>
#include <vector>

// How loud a recording (16 kHz mono signed 16-bit little-endian) is, in 100 ms blocks, so that
// a part of it the recogniser never reached can be told apart from silence.
class RecordingLevels
{
public:
    static constexpr qint64 blockBytes = 3200;

    void clear();
    void append(const QByteArray &pcm);
    qint64 bytes() const;
    // How many bytes from `from` to the end hold sound: blocks louder than four times (12 dB) the
    // recording's background, the level of its quietest twentieth (a block or two of drop-out at
    // the start does not set it), and than -60 dBFS, so that digital silence and dither are
    // silence too.
    qint64 soundBytesFrom(qint64 from) const;

private:
    void addSample(qint16 sample);

    std::vector<float> m_levels; // of each whole block, as RMS
    double m_squares = 0; // of the block being filled
    int m_samples = 0; // in that block
    qint64 m_bytes = 0;
    std::optional<char> m_halfSample; // a sample split between two appends
};
