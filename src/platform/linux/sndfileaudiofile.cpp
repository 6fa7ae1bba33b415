// readAudioFile on libsndfile, resampled with libsamplerate.
#include "audiofile.h"

#include <QFile>
#include <limits>
#include <samplerate.h>
#include <sndfile.h>
#include <vector>

AudioFileSamples readAudioFile(const QString &path, int sampleRate)
{
    AudioFileSamples result;
    SF_INFO info {};
    SNDFILE *file = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
    if (!file) {
        result.error = QString::fromUtf8(sf_strerror(nullptr));
        return result;
    }
    // Rejects files with no channels or with a frame count that does not fit an int, which also
    // bounds the buffer sized from it.
    if (info.channels < 1 || info.frames < 0 || info.frames > std::numeric_limits<int>::max()) {
        sf_close(file);
        result.error = QStringLiteral("Unsupported audio file");
        return result;
    }
    std::vector<float> interleaved(size_t(info.frames) * size_t(info.channels));
    const sf_count_t read = sf_readf_float(file, interleaved.data(), info.frames);
    sf_close(file);
    // Sized by the frames actually read, which may be fewer than info.frames. Only the first
    // channel is kept: frame i starts at index i × channels, so with 2 channels frames 0, 1 and 2
    // use indices 0, 2 and 4.
    QList<float> first(read);
    for (sf_count_t i = 0; i < read; ++i) {
        first[i] = interleaved[size_t(i) * size_t(info.channels)];
    }
    // Resampling is skipped when the rates already match or nothing was read.
    if (info.samplerate == sampleRate || first.isEmpty()) {
        result.samples = std::move(first);
        result.sampleRate = sampleRate;
        return result;
    }
    const double ratio = double(sampleRate) / info.samplerate;
    // Sized by the ratio plus 16 frames of slack. For example, 44100 frames at 44.1 kHz resampled
    // to 16 kHz get roughly 16000 + 16 slots, trimmed below to the frames actually generated.
    QList<float> out(qsizetype(first.size() * ratio) + 16);
    SRC_DATA data {};
    data.data_in = first.constData();
    data.input_frames = first.size();
    data.data_out = out.data();
    data.output_frames = out.size();
    data.src_ratio = ratio;
    // One channel, since only the first channel was kept; on failure the result carries the error
    // and no samples.
    if (const int code = src_simple(&data, SRC_SINC_MEDIUM_QUALITY, 1); code != 0) {
        result.error = QString::fromUtf8(src_strerror(code));
        return result;
    }
    out.resize(data.output_frames_gen);
    result.samples = std::move(out);
    result.sampleRate = sampleRate;
    return result;
}
