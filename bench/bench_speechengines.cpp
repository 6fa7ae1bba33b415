// Prints the PocketSphinx recogniser's load time, memory, real-time factor and word error rate
// on the speech fixtures, and the time from the system engine's startRecording to the first captured samples
// (needs the test desktop's virtual microphone).
#include "dictation/engines/appledictationengine.h"
#include "platform/audiofile.h"
#include "platform/linux/pocketsphinxrecognizer.h"
#include "platform/linux/pulseaudioinputservice.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTextStream>
#include <cmath>
#include <numeric>
#include <qcoro/qcorotask.h>

namespace
{
QTextStream out(stdout);

// Finds the line that starts with the field name and a colon, and returns the first number after
// the colon. For example, "VmRSS:   51200 kB" gives 51200. It returns -1 when the file can't be
// opened or has no such field.
qint64 statusKiB(const QByteArray &field)
{
    QFile status(u"/proc/self/status"_qs);
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field + ':')) {
            return line.mid(field.size() + 1).trimmed().split(' ').value(0).toLongLong();
        }
    }
    return -1;
}

// Gives two bytes per sample in the host's byte order. Each sample is clamped to [-1, 1], scaled
// by 32767 and rounded, so 0.25 becomes 8192 (8191.75 rounded) and -1.0 becomes -32767.
QByteArray toPcm(const QList<float> &samples)
{
    QByteArray pcm(samples.size() * 2, Qt::Uninitialized);
    auto *data = reinterpret_cast<qint16 *>(pcm.data());
    for (qsizetype i = 0; i < samples.size(); ++i) {
        data[i] = qint16(std::lround(std::clamp(samples[i], -1.0f, 1.0f) * 32767.0f));
    }
    return pcm;
}

// Word-level edit distance: substitutions, insertions and deletions.
qsizetype wordErrors(const QStringList &reference, const QStringList &heard)
{
    // Keeps a single row of the edit-distance table. row[j] is the distance between the first i
    // reference words and the first j heard words, and it starts at 0..n for an empty reference.
    // An empty heard list costs reference.size(). A reference of "a b c" against "a c" gives 1.
    QList<qsizetype> row(heard.size() + 1);
    std::iota(row.begin(), row.end(), 0);
    for (qsizetype i = 1; i <= reference.size(); ++i) {
        // Holds the previous row's value at j-1 before it is overwritten, for the
        // substitution-or-match case.
        qsizetype diagonal = row[0];
        row[0] = i;
        for (qsizetype j = 1; j <= heard.size(); ++j) {
            const qsizetype above = row[j];
            // The three choices are, in order, dropping a reference word, an extra heard word, and
            // a substitution (free when the words match).
            row[j] = std::min({ row[j] + 1, row[j - 1] + 1, diagonal + (reference[i - 1] == heard[j - 1] ? 0 : 1) });
            diagonal = above;
        }
    }
    return row[heard.size()];
}

// Forwards to the PulseAudio service. Each input it creates records the milliseconds from the last
// clock start to its first samplesCaptured. The caller starts clock and resets firstSamplesMs to
// -1 before each measurement, because only the first signal after a reset is stored.
class TimedInputService : public AudioInputService
{
public:
    QCoro::Task<bool> hasInputDevice() override
    {
        return m_real.hasInputDevice();
    }
    std::unique_ptr<AudioInput> createInput() override
    {
        auto input = m_real.createInput();
        QObject::connect(input.get(), &AudioInput::samplesCaptured, input.get(), [this] {
            if (firstSamplesMs < 0) {
                firstSamplesMs = clock.nsecsElapsed() / 1e6;
            }
        });
        return input;
    }
    QElapsedTimer clock;
    double firstSamplesMs = -1;

private:
    PulseAudioInputService m_real;
};
}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QString fixtures = QStringLiteral(TAVLEN_SPEECH_FIXTURES);

    // Taken before the recogniser is constructed, so the difference below covers what construction
    // and loading add. VmHWM is the peak of the whole process.
    const qint64 rssBefore = statusKiB("VmRSS");
    PocketSphinxRecognizer recognizer;
    QElapsedTimer timer;
    timer.start();
    // The load time is how long authorize() takes. A false result ends the bench with status 1
    // before anything else is measured.
    if (!QCoro::waitFor(recognizer.authorize())) {
        out << "PocketSphinx model missing: nothing to measure\n";
        return 1;
    }
    out << "recogniser load: " << timer.elapsed() << " ms\n";
    // Integer division by 1024 truncates KiB to whole MiB.
    out << "recogniser memory: " << (statusKiB("VmRSS") - rssBefore) / 1024 << " MiB resident after load, peak "
        << statusKiB("VmHWM") / 1024 << " MiB for the process\n";

    // The sentences the fixtures speak (tests/fixtures/speech/make.sh).
    const QList<std::pair<QString, QString>> sentences {
        { u"report"_qs, u"please send the weekly report to the team before friday"_qs },
        { u"meeting"_qs, u"schedule a meeting with the marketing department tomorrow morning"_qs },
        { u"report-cut"_qs, u"please send the weekly report to the team before friday"_qs },
        { u"meeting-cut"_qs, u"schedule a meeting with the marketing department tomorrow morning"_qs },
        { u"fox"_qs, u"the quick brown fox jumps over the lazy dog"_qs },
        { u"invoice"_qs,
            u"the total comes to three hundred and forty two dollars and the invoice for the office chairs is due next month"_qs },
    };
    qsizetype errors = 0;
    qsizetype referenceWords = 0;
    for (const auto &[name, sentence] : sentences) {
        const AudioFileSamples audio = readAudioFile(fixtures + u'/' + name + u".wav"_qs);
        // An unreadable fixture is reported and skipped, and it adds nothing to the word error
        // totals.
        if (!audio.error.isEmpty()) {
            out << name << ": " << audio.error << "\n";
            continue;
        }
        const QByteArray pcm = toPcm(audio.samples);
        const double seconds = double(audio.samples.size()) / audio.sampleRate;
        bool finished = false;
        int words = 0;
        QStringList heard;
        double endMs = 0;
        QElapsedTimer endTimer;
        // The lambda captures this iteration's locals by reference, so it is disconnected before
        // they go out of scope at the end of the loop body.
        const auto connection = QObject::connect(
            &recognizer, &SpeechRecognizer::resultReady, &app, [&](quint64, const QString &text, bool isFinal) {
                if (isFinal) {
                    finished = true;
                    heard = text.split(u' ', Qt::SkipEmptyParts);
                    words = heard.size();
                    endMs = endTimer.nsecsElapsed() / 1e6;
                }
            });
        timer.restart();
        const quint64 task = recognizer.startTask();
        // 100 ms chunks, as the microphone delivers them, but as fast as the recogniser takes them.
        for (qsizetype offset = 0; offset < pcm.size(); offset += 3200) {
            recognizer.appendAudio(task, pcm.mid(offset, 3200));
        }
        // Started just before endAudio, so endMs covers only the time from the end of the audio to
        // the final result.
        endTimer.start();
        recognizer.endAudio(task);
        // Gives up 30 s after the task started. Without a final result, heard stays empty, 0 words
        // are reported and every reference word counts as wrong.
        while (!finished && timer.elapsed() < 30000) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        }
        QObject::disconnect(connection);
        // Covers feeding, recognising and waiting. For example, 0.6 s for 3 s of speech is a
        // real-time factor of 0.200.
        const double elapsed = timer.nsecsElapsed() / 1e9;
        out << name << ": " << QString::number(seconds, 'f', 2) << " s of speech in "
            << QString::number(elapsed, 'f', 3) << " s, real-time factor " << QString::number(elapsed / seconds, 'f', 3)
            << ", final after end " << QString::number(endMs, 'f', 1) << " ms, " << words << " words";
        // The reference is split on single spaces and the result skips empty parts, so both are
        // compared word by word.
        const QStringList reference = sentence.split(u' ');
        const qsizetype wrong = wordErrors(reference, heard);
        errors += wrong;
        referenceWords += reference.size();
        out << ", " << wrong << " of " << reference.size() << " wrong\n";
    }
    // Guards the division when every fixture failed to load.
    if (referenceWords > 0) {
        out << "word error rate: " << QString::number(100.0 * errors / referenceWords, 'f', 1) << " % (" << errors
            << " of " << referenceWords << " words)\n";
    }

    TimedInputService audio;
    // With no input device this ends with status 0, so a missing microphone is not a failure.
    if (!QCoro::waitFor(audio.hasInputDevice())) {
        out << "capture start: no audio input (run on the test desktop)\n";
        return 0;
    }
    AppleDictationEngine engine(&recognizer, &audio);
    // Each run restarts the clock and clears firstSamplesMs, so both figures are measured from
    // that run's own startRecording.
    for (int run = 1; run <= 3; ++run) {
        audio.firstSamplesMs = -1;
        audio.clock.start();
        const auto error = QCoro::waitFor(engine.startRecording());
        if (error) {
            out << "capture start: " << error->errorDescription() << "\n";
            return 1;
        }
        const double startedMs = audio.clock.nsecsElapsed() / 1e6;
        // Waits at most 5 s for samples. If none arrive, -1.0 is printed.
        while (audio.firstSamplesMs < 0 && audio.clock.elapsed() < 5000) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
        }
        out << "capture start " << run << ": startRecording returned after " << QString::number(startedMs, 'f', 1)
            << " ms, first samples after " << QString::number(audio.firstSamplesMs, 'f', 1) << " ms\n";
        // Stops recording so each run starts from a stopped engine.
        QCoro::waitFor(engine.stopRecording());
    }
    return 0;
}
