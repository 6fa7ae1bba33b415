// Prints, for long dictations (the four speech fixtures in turn, repeated to 3 and to 10 minutes)
// through the recogniser process, the time from the stop to the final text and the words in it,
// with the recogniser left alone and with it killed right before the stop (after it had worked
// through all the audio, as it has when it keeps up with a speaker). The audio is given as fast as
// the recogniser takes it, which leaves it at the stop where a real-time dictation would.
#include "platform/linux/processspeechrecognizer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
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

struct Run {
    qint64 longestGapMs = 0; // between two reports of progress while the recogniser works
    qint64 stopToTextMs = -1;
    qsizetype words = 0;
    QStringList errors;
};

Run dictate(ProcessSpeechRecognizer &recognizer, const QByteArray &pcm, bool killBeforeTheStop)
{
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
    for (qsizetype at = 0; at < pcm.size(); at += 3200) {
        recognizer.appendAudio(task, pcm.mid(at, 3200));
    }
    if (!waitFor(
            [&] {
                return taken >= pcm.size();
            },
            30 * 60 * 1000)) {
        run.errors.append(QStringLiteral("the recogniser did not take the audio"));
        return run;
    }
    if (killBeforeTheStop) {
        ::kill(pid_t(recognizer.processId()), SIGKILL);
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
        const Run alone = dictate(recognizer, pcm, false);
        const Run killed = dictate(recognizer, pcm, true);
        out << length << " min (" << pcm.size() / 32000 << " s): left alone: stop to text " << alone.stopToTextMs
            << " ms, " << alone.words << " words; killed before the stop: stop to text " << killed.stopToTextMs
            << " ms, " << killed.words << " of " << alone.words << " words"
            << (killed.errors.isEmpty() ? QString() : u", errors: "_qs + killed.errors.join(u"; "_qs))
            << "; longest wait for progress while working " << alone.longestGapMs << " ms\n";
        out.flush();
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
