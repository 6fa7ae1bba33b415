// The recogniser in a process of its own: the real tavlen binary in its recogniser mode, with
// PocketSphinx on the flite sentences, killed the ways the speech library or the system end it.
#include "platform/linux/processspeechrecognizer.h"
#include "testpaths.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <csignal>
#include <qcoro/qcorotask.h>
#include <sys/types.h>

namespace
{
QByteArray speech(const QString &fixture)
{
    QFile file(TestPaths::fixture(u"speech/"_qs + fixture));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return file.readAll().mid(44); // the WAV header
}

ProcessSpeechRecognizer::Options binary()
{
    ProcessSpeechRecognizer::Options options;
    options.program = TestPaths::binaryDir() + u"/src/app/tavlen"_qs;
    return options;
}

int keyWordsIn(const QString &text, const QStringList &words)
{
    int found = 0;
    for (const QString &word : words) {
        found += text.split(u' ').contains(word);
    }
    return found;
}

// What a task delivered.
struct Outcome {
    QString text;
    bool isFinal = false;
    QStringList errors;
    bool ended = false;
    qint64 taken = 0;
};

void listen(ProcessSpeechRecognizer &recognizer, quint64 task, Outcome &outcome)
{
    QObject::connect(&recognizer, &SpeechRecognizer::resultReady, &recognizer,
        [task, &outcome](quint64 of, const QString &text, bool isFinal) {
            if (of == task) {
                outcome.text = text;
                outcome.isFinal = isFinal;
            }
        });
    QObject::connect(&recognizer, &SpeechRecognizer::errorOccurred, &recognizer,
        [task, &outcome](quint64 of, const QString &message) {
            if (of == task) {
                outcome.errors.append(message);
            }
        });
    QObject::connect(&recognizer, &SpeechRecognizer::taskEnded, &recognizer, [task, &outcome](quint64 of) {
        outcome.ended = outcome.ended || of == task;
    });
    QObject::connect(
        &recognizer, &SpeechRecognizer::audioTaken, &recognizer, [task, &outcome](quint64 of, qint64 bytes) {
            if (of == task) {
                outcome.taken = bytes;
            }
        });
}

bool load(ProcessSpeechRecognizer &recognizer)
{
    std::optional<bool> loaded;
    [](ProcessSpeechRecognizer *recognizer, std::optional<bool> *loaded) -> QCoro::Task<> {
        *loaded = co_await recognizer->authorize();
    }(&recognizer, &loaded);
    return QTest::qWaitFor(
               [&] {
                   return loaded.has_value();
               },
               60000)
        && *loaded;
}

// Bytes a process has written: the recogniser's answers (and its library's log, to /dev/null).
qint64 bytesWritten(qint64 pid)
{
    QFile io(u"/proc/%1/io"_qs.arg(pid));
    if (!io.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray &line : io.readAll().split('\n')) {
        if (line.startsWith("wchar: ")) {
            return line.mid(7).toLongLong();
        }
    }
    return -1;
}

// 100 ms pieces, as the microphone delivers them.
void append(ProcessSpeechRecognizer &recognizer, quint64 task, const QByteArray &pcm)
{
    for (qsizetype at = 0; at < pcm.size(); at += 3200) {
        recognizer.appendAudio(task, pcm.mid(at, 3200));
    }
}
}

class TestProcessSpeechRecognizer : public QObject
{
    Q_OBJECT

    // A new dictation after what came before is recognised, with no error.
    void nextTaskRecognises(ProcessSpeechRecognizer &recognizer)
    {
        const quint64 next = recognizer.startTask();
        Outcome nextOutcome;
        listen(recognizer, next, nextOutcome);
        append(recognizer, next, speech(u"fox.wav"_qs));
        recognizer.endAudio(next);
        QTRY_VERIFY_WITH_TIMEOUT(nextOutcome.ended, 60000);
        QCOMPARE(nextOutcome.errors, QStringList());
        QVERIFY2(keyWordsIn(nextOutcome.text, { u"quick"_qs, u"brown"_qs, u"fox"_qs, u"lazy"_qs }) >= 3,
            qPrintable(nextOutcome.text));
    }

private Q_SLOTS:
    void recognizerDeathKeepsTheWords_data()
    {
        QTest::addColumn<int>("signal");
        QTest::addColumn<double>("killAt"); // share of the sentence given before the kill
        QTest::addColumn<bool>("endBeforeTheKill");
        QTest::newRow("killed after the sentence, before the stop") << int(SIGKILL) << 1.0 << false;
        QTest::newRow("aborted after the sentence, before the stop") << int(SIGABRT) << 1.0 << false;
        QTest::newRow("killed in the middle of the sentence") << int(SIGKILL) << 0.4 << false;
        QTest::newRow("aborted in the middle of the sentence") << int(SIGABRT) << 0.4 << false;
        QTest::newRow("killed with the stop not yet answered") << int(SIGKILL) << 1.0 << true;
    }
    void recognizerDeathKeepsTheWords()
    {
        QFETCH(int, signal);
        QFETCH(double, killAt);
        QFETCH(bool, endBeforeTheKill);
        ProcessSpeechRecognizer recognizer(binary());
        QVERIFY(load(recognizer));
        const qint64 firstProcess = recognizer.processId();
        QVERIFY(firstProcess > 0);

        const QByteArray pcm = speech(u"report.wav"_qs);
        QVERIFY(!pcm.isEmpty());
        const qsizetype before = qsizetype(pcm.size() * killAt) / 3200 * 3200;
        const quint64 task = recognizer.startTask();
        Outcome outcome;
        listen(recognizer, task, outcome);
        append(recognizer, task, pcm.left(before));
        QTRY_COMPARE_WITH_TIMEOUT(outcome.taken, qint64(before), 60000);
        if (endBeforeTheKill) {
            recognizer.endAudio(task);
        }
        // Killed before it can answer the end: the end is given again to the next process.
        QCOMPARE(::kill(pid_t(firstProcess), signal), 0);
        append(recognizer, task, pcm.mid(before));
        if (!endBeforeTheKill) {
            recognizer.endAudio(task);
        }
        QTRY_VERIFY_WITH_TIMEOUT(outcome.ended, 60000);
        QCOMPARE(outcome.errors, QStringList());
        QVERIFY(outcome.isFinal);
        const int found = keyWordsIn(outcome.text, { u"weekly"_qs, u"report"_qs, u"team"_qs, u"friday"_qs });
        QVERIFY2(found >= 3, qPrintable(outcome.text));
        // Words from both sides of the kill.
        QVERIFY2(keyWordsIn(outcome.text, { u"please"_qs, u"send"_qs }) >= 1, qPrintable(outcome.text));
        QVERIFY(recognizer.processId() != firstProcess);

        // The next dictation has a recogniser.
        nextTaskRecognises(recognizer);
    }

    // The same audio ends the recogniser twice (a test hook aborts the process once the first
    // task has been given 60 000 bytes, the first time and when given them again): the task fails
    // with an error and the text so far, and the next dictation has a recogniser.
    void recognizerDyingTwiceOnTheSameAudioFailsTheTask()
    {
        // Every process started meanwhile takes the hook with it.
        qputenv("TAVLEN_TEST_RECOGNIZER_ABORT_AT", "1:60000");
        const auto unset = qScopeGuard([] {
            qunsetenv("TAVLEN_TEST_RECOGNIZER_ABORT_AT");
        });
        ProcessSpeechRecognizer recognizer(binary());
        QVERIFY(load(recognizer));
        QSignalSpy died(&recognizer, &ProcessSpeechRecognizer::processDied);
        const quint64 task = recognizer.startTask();
        Outcome outcome;
        listen(recognizer, task, outcome);
        append(recognizer, task, speech(u"report.wav"_qs));
        QTRY_COMPARE_WITH_TIMEOUT(outcome.errors.size(), 1, 60000);
        QCOMPARE(died.size(), 2);
        QVERIFY(!outcome.ended);
        recognizer.endAudio(task);
        QTRY_VERIFY_WITH_TIMEOUT(outcome.ended, 10000);
        QVERIFY(!outcome.isFinal);

        QVERIFY(load(recognizer));
        nextTaskRecognises(recognizer);
    }

    // The stop's end goes to the recogniser while endAudio() runs, not on a later turn of the
    // event loop (the GUI thread may be drawing the overlay then): the process answers it while
    // this thread runs no event loop at all.
    void endReachesTheRecognizerWithoutATurnOfTheEventLoop()
    {
        ProcessSpeechRecognizer recognizer(binary());
        QVERIFY(load(recognizer));
        const qint64 pid = recognizer.processId();
        const quint64 task = recognizer.startTask();
        Outcome outcome;
        listen(recognizer, task, outcome);
        const QByteArray pcm = speech(u"fox.wav"_qs);
        append(recognizer, task, pcm);
        QTRY_COMPARE_WITH_TIMEOUT(outcome.taken, qint64(pcm.size()), 60000);
        const qint64 written = bytesWritten(pid);
        QVERIFY(written > 0);

        recognizer.endAudio(task);
        const QDeadlineTimer bound(30000);
        while (bytesWritten(pid) == written && !bound.hasExpired()) {
            QThread::msleep(2);
        }
        QVERIFY2(bytesWritten(pid) > written, "the recogniser got no end until the event loop turned");
        QTRY_VERIFY_WITH_TIMEOUT(outcome.ended, 10000);
        QVERIFY(outcome.isFinal);
        QVERIFY2(keyWordsIn(outcome.text, { u"quick"_qs, u"brown"_qs, u"fox"_qs, u"lazy"_qs }) >= 3,
            qPrintable(outcome.text));
    }

    // A recogniser that stops reading holds up nothing: every send returns with what the pipe
    // did not take kept, and once the process runs again it gets all of it, in order.
    void stoppedRecognizerBlocksNoSend()
    {
        ProcessSpeechRecognizer recognizer(binary());
        QVERIFY(load(recognizer));
        const qint64 pid = recognizer.processId();
        QCOMPARE(::kill(pid_t(pid), SIGSTOP), 0);
        auto resume = qScopeGuard([pid] {
            ::kill(pid_t(pid), SIGCONT);
        });
        const quint64 task = recognizer.startTask();
        Outcome outcome;
        listen(recognizer, task, outcome);
        // About four times what a pipe holds (64 KiB): a write that waited for room would hang here.
        const QByteArray pcm = speech(u"report.wav"_qs) + speech(u"fox.wav"_qs);
        append(recognizer, task, pcm);
        recognizer.endAudio(task);
        QCoreApplication::processEvents();
        QCOMPARE(recognizer.processId(), pid);
        resume.dismiss();
        QCOMPARE(::kill(pid_t(pid), SIGCONT), 0);

        QTRY_VERIFY_WITH_TIMEOUT(outcome.ended, 60000);
        QCOMPARE(outcome.errors, QStringList());
        QCOMPARE(outcome.taken, qint64(pcm.size()));
        QVERIFY2(keyWordsIn(outcome.text, { u"weekly"_qs, u"report"_qs, u"quick"_qs, u"fox"_qs }) >= 3,
            qPrintable(outcome.text));
    }

    // Between dictations a dead process is replaced at once, loaded, for the next press.
    void idleRecognizerDeathIsReplaced()
    {
        ProcessSpeechRecognizer recognizer(binary());
        QVERIFY(load(recognizer));
        QSignalSpy loaded(&recognizer, &ProcessSpeechRecognizer::loadFinished);
        const qint64 first = recognizer.processId();
        QCOMPARE(::kill(pid_t(first), SIGKILL), 0);
        QTRY_VERIFY_WITH_TIMEOUT(recognizer.processId() != first && recognizer.processId() > 0, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(loaded.size(), 1, 60000);
        QVERIFY(recognizer.isAvailable());
    }

    // Quitting ends the process.
    void quitEndsTheRecognizerProcess()
    {
        auto recognizer = std::make_unique<ProcessSpeechRecognizer>(binary());
        QVERIFY(load(*recognizer));
        const qint64 pid = recognizer->processId();
        recognizer.reset();
        QCOMPARE(::kill(pid_t(pid), 0), -1);
    }
};

QTEST_GUILESS_MAIN(TestProcessSpeechRecognizer)
#include "tst_processspeechrecognizer.moc"
