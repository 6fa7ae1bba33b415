#pragma once

#include <QList>
#include <QString>

// Samples of an audio file's first channel as 32-bit floats at `sampleRate`, resampled when
// the file has another rate. On failure `error` holds the reason and `samples` is empty.
struct AudioFileSamples {
    QList<float> samples;
    int sampleRate = 0;
    QString error;
};

AudioFileSamples readAudioFile(const QString &path, int sampleRate = 16000);
