// Prints, for long dictations (the four speech fixtures in turn, repeated to 3 and to 10 minutes)
// through the recogniser process, the time from the stop to the final text and the words in it,
// with the recogniser left alone, killed right before the stop, and stopped (SIGSTOP, found hung)
// right before it (after it had worked through all the audio, as it has when it keeps up with a
// speaker). The audio is given as fast as the recogniser takes it, which leaves it at the stop
// where a real-time dictation would. Also the memory the dictation took: the audio kept for giving
// again to a new process, and how much this process's resident memory grew from the start of the
// dictation to its stop.
#include "platform/linux/processspeechrecognizer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTextStream>
#include <csignal>
#include <optional>
#include <qcoro/qcorotask.h>

namespace
{
QTextStream out(stdout);

QByteArray speech(const QString &fixture)
{
    QFile file(QStringLiteral(TAVLEN_SPEECH_FIXTURES "/") + fixture);
    return file.open(QIODevice::ReadOnly) ? file.readAll().mid(44) : QByteArray();
}

bool waitFor(const std::function<bool()> &condition, int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > ms) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    }
    return true;
}

// This process's resident memory, in KiB ("VmRSS").
qint64 residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    const QRegularExpressionMatch match
        = QRegularExpression(QStringLiteral("VmRSS:\\s+(\\d+)")).match(QString::fromLatin1(status.readAll()));
    return match.hasMatch() ? match.captured(1).toLongLong() : -1;
}

struct Run {
    qint64 longestGapMs = 0; // between two reports of progress while the recogniser works
    qint64 stopToTextMs = -1;
    qsizetype words = 0;
    QStringList errors;
    qsizetype keptBytes = 0; // at the stop
    qsizetype mostKeptBytes = 0; // at any time
    qint64 residentGrowthKiB = 0; // from the start of the dictation to its stop
};

enum class BeforeTheStop { nothing, killed, stopped };

Run dictate(ProcessSpeechRecognizer &recognizer, const QByteArray &pcm, BeforeTheStop beforeTheStop)
{
    const qint64 residentAtStart = residentKiB();
    Run run;
    const quint64 task = recognizer.startTask();
    QString text;
    bool ended = false;
    qint64 taken = 0;
    QObject context;
    QObject::connect(
        &recognizer, &SpeechRecognizer::resultReady, &context, [&](quint64 of, const QString &result, bool) {
            if (of == task) {
                text = result;
            }
        });
    QObject::connect(&recognizer, &SpeechRecognizer::errorOccurred, &context, [&](quint64 of, const QString &error) {
        if (of == task) {
            run.errors.append(error);
        }
    });
    QElapsedTimer sinceProgress;
    sinceProgress.start();
    QObject::connect(&recognizer, &SpeechRecognizer::audioTaken, &context, [&](quint64 of, qint64 bytes) {
        if (of == task) {
            taken = bytes;
            run.longestGapMs = std::max(run.longestGapMs, sinceProgress.restart());
        }
    });
    QObject::connect(&recognizer, &SpeechRecognizer::taskEnded, &context, [&](quint64 of) {
        ended = ended || of == task;
    });
    // Never more than 5 s ahead of the recogniser, as a speaker it keeps up with.
    constexpr qsizetype ahead = 5 * 32000;
    for (qsizetype at = 0; at < pcm.size(); at += 3200) {
        if (at - taken > ahead
            && !waitFor(
                [&] {
                    return at - taken <= ahead;
                },
                10 * 60 * 1000)) {
            run.errors.append(QStringLiteral("the recogniser did not take the audio"));
            return run;
        }
        recognizer.appendAudio(task, pcm.mid(at, 3200));
        run.mostKeptBytes = std::max(run.mostKeptBytes, recognizer.keptAudioBytes());
    }
    if (!waitFor(
            [&] {
                return taken >= pcm.size();
            },
            30 * 60 * 1000)) {
        run.errors.append(QStringLiteral("the recogniser did not take the audio"));
        return run;
    }
    run.keptBytes = recognizer.keptAudioBytes();
    run.residentGrowthKiB = residentKiB() - residentAtStart;
    const pid_t process = pid_t(recognizer.processId());
    if (beforeTheStop == BeforeTheStop::killed) {
        ::kill(process, SIGKILL);
    } else if (beforeTheStop == BeforeTheStop::stopped) {
        ::kill(process, SIGSTOP);
    }
    QElapsedTimer clock;
    clock.start();
    recognizer.endAudio(task);
    if (waitFor(
            [&] {
                return ended;
            },
            30 * 60 * 1000)) {
        run.stopToTextMs = clock.elapsed();
    }
    run.words = text.split(u' ', Qt::SkipEmptyParts).size();
    return run;
}

QCoro::Task<> measure()
{
    ProcessSpeechRecognizer::Options options;
    options.program = QStringLiteral(TAVLEN_BINARY);
    ProcessSpeechRecognizer recognizer(options);
    QElapsedTimer loading;
    loading.start();
    if (!co_await recognizer.authorize()) {
        out << "the recogniser did not load\n";
        co_return;
    }
    out << "process start and model load: " << loading.elapsed() << " ms\n";
    QByteArray round;
    for (const QString &fixture : { u"report.wav"_qs, u"meeting.wav"_qs, u"fox.wav"_qs, u"invoice.wav"_qs }) {
        round += speech(fixture);
    }
    const QStringList arguments = QCoreApplication::arguments();
    const QList<int> minutes = arguments.size() > 1 ? QList<int> { arguments.at(1).toInt() } : QList<int> { 3, 10 };
    for (const int length : minutes) {
        QByteArray pcm;
        while (pcm.size() < qsizetype(length) * 60 * 32000) {
            pcm += round;
        }
        const Run alone = dictate(recognizer, pcm, BeforeTheStop::nothing);
        out << length << " min (" << pcm.size() / 32000 << " s): left alone: stop to text " << alone.stopToTextMs
            << " ms, " << alone.words << " words; longest wait for progress while working " << alone.longestGapMs
            << " ms; audio kept: at most " << alone.mostKeptBytes / 1024 << " KiB, " << alone.keptBytes / 1024
            << " KiB at the stop; resident memory grew by " << alone.residentGrowthKiB / 1024 << " MiB\n";
        out.flush();
        for (const auto &[what, name] : { std::pair { BeforeTheStop::killed, "killed" },
                 std::pair { BeforeTheStop::stopped, "stopped (SIGSTOP)" } }) {
            const Run run = dictate(recognizer, pcm, what);
            out << "  " << name << " before the stop: stop to text " << run.stopToTextMs << " ms, " << run.words
                << " of " << alone.words << " words"
                << (run.errors.isEmpty() ? QString() : u", errors: "_qs + run.errors.join(u"; "_qs)) << '\n';
            out.flush();
        }
    }
}
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoro::connect(measure(), &app, [] {
        QCoreApplication::quit();
    });
    return app.exec();
}
