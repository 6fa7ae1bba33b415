/*
 * Collects signed 16-bit little-endian PCM as it arrives and keeps one RMS level per 1600-sample
 * block, then tells how many bytes after an offset belong to blocks louder than the recording's
 * own background. append splits the bytes into samples, addSample closes blocks, and
 * soundBytesFrom reads the levels without changing them.
 */
#include "recordinglevels.h"

#include <QtEndian>
#include <algorithm>
#include <cmath>

namespace
{
constexpr int samplesPerBlock = int(RecordingLevels::blockBytes / 2);
constexpr float silenceFloor = 33.0F; // -60 dBFS
constexpr float aboveBackground = 4.0F;
}

void RecordingLevels::clear()
{
    *this = {};
}

void RecordingLevels::append(const QByteArray &pcm)
{
    m_bytes += pcm.size();
    qsizetype at = 0;
    // A byte left over from the previous append is joined with this chunk's first byte; without it
    // every later sample would be read one byte off. An empty chunk leaves it waiting.
    if (m_halfSample && !pcm.isEmpty()) {
        const char both[2] = { *std::exchange(m_halfSample, std::nullopt), pcm.at(0) };
        addSample(qFromLittleEndian<qint16>(both));
        at = 1;
    }
    // Stops while two bytes remain, so an odd trailing byte is kept in m_halfSample for the next
    // append.
    for (; at + 1 < pcm.size(); at += 2) {
        addSample(qFromLittleEndian<qint16>(pcm.constData() + at));
    }
    if (at < pcm.size()) {
        m_halfSample = pcm.at(at);
    }
}

void RecordingLevels::addSample(qint16 sample)
{
    m_squares += double(sample) * sample;
    // A block closes after 1600 samples (3200 bytes), so 4800 bytes give one level and a
    // half-filled block.
    if (++m_samples == samplesPerBlock) {
        m_levels.push_back(float(std::sqrt(m_squares / m_samples)));
        m_squares = 0;
        m_samples = 0;
    }
}

qint64 RecordingLevels::bytes() const
{
    return m_bytes;
}

qint64 RecordingLevels::soundBytesFrom(qint64 from) const
{
    // A copy, so the unfinished block can count too while this stays const.
    std::vector<float> levels = m_levels;
    if (m_samples > 0) {
        levels.push_back(float(std::sqrt(m_squares / m_samples)));
    }
    if (levels.empty() || from >= m_bytes) {
        return 0;
    }
    std::vector<float> sorted = levels;
    // The background is the level at index size/20: with 40 blocks, the third quietest. The
    // threshold is four times that, or the silence floor if that is higher.
    const auto background = sorted.begin() + qsizetype(sorted.size() / 20);
    std::nth_element(sorted.begin(), background, sorted.end());
    const float threshold = std::max(*background * aboveBackground, silenceFloor);
    qint64 sound = 0;
    for (size_t block = 0; block < levels.size(); ++block) {
        const qint64 start = qint64(block) * blockBytes;
        // Clamped to the bytes received, so a partial last block counts only what it holds. With
        // from = 4000, a loud block spanning 3200 to 6400 adds 2400.
        const qint64 end = std::min(start + blockBytes, m_bytes);
        if (levels[block] > threshold && end > from) {
            sound += end - std::max(start, from);
        }
    }
    return sound;
}
