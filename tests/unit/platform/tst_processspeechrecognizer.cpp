// The recogniser in a process of its own: the real tavlen binary in its recogniser mode, with
// PocketSphinx on the flite sentences, killed the ways the speech library or the system end it,
// stopped as a hung process is, and ended over and over as the out-of-memory killer would.
#include "platform/linux/processspeechrecognizer.h"
#include "testpaths.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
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

// The product's bounds. A test that waits one out without checking its length shortens it, with
// room for a machine three times slower than an idle one.
ProcessSpeechRecognizer::Options binary()
{
    ProcessSpeechRecognizer::Options options;
    options.program = TestPaths::binaryDir() + u"/src/app/tavlen"_qs;
    return options;
}

// A process that stops reporting is found within 3 s: it reports every 0.5 s of audio, which
// takes it 0.1 s idle, and gaps of 1.6 s were seen with every core busy.
ProcessSpeechRecognizer::Options findsAHangSooner()
{
    ProcessSpeechRecognizer::Options options = binary();
    options.progressBound = std::chrono::seconds(3);
    return options;
}

// A load that hangs is given up on after 10 s, still far beyond the 0.3 s a load takes idle.
ProcessSpeechRecognizer::Options givesUpOnALoadSooner()
{
    ProcessSpeechRecognizer::Options options = binary();
    options.loadBound = std::chrono::seconds(10);
    return options;
}

// Restarts back off in tenths of the product's delays; the fifth wait is long enough to be seen.
ProcessSpeechRecognizer::Options backsOffSooner()
{
    ProcessSpeechRecognizer::Options options = binary();
    options.restartDelays = { std::chrono::milliseconds(0), std::chrono::milliseconds(200),
        std::chrono::milliseconds(400), std::chrono::milliseconds(800), std::chrono::seconds(10) };
    return options;
}

// Warnings of the recogniser's logging category, while it lives.
class RecognizerWarnings
{
public:
    RecognizerWarnings()
    {
        s_warnings.clear();
        s_previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &context, const QString &text) {
            if (type == QtWarningMsg && QByteArray(context.category) == "tavlen.platform.recognizer") {
                s_warnings.append(text);
            }
            s_previous(type, context, text);
        });
    }
    ~RecognizerWarnings()
    {
        qInstallMessageHandler(s_previous);
    }
    const QStringList &lines() const
    {
        return s_warnings;
    }

private:
    static inline QStringList s_warnings;
    static inline QtMessageHandler s_previous = nullptr;
};

int keyWordsIn(const QString &text, const QStringList &words)
{
    int found = 0;
    for (const QString &word : words) {
        found += text.split(u' ').contains(word);
    }
    return found;
}

// The four sentences in turn, the whole round `rounds` times: a long dictation with pauses.
QByteArray longDictation(int rounds)
{
    QByteArray pcm;
    for (int round = 0; round < rounds; ++round) {
        for (const QString &fixture : { u"report.wav"_qs, u"meeting.wav"_qs, u"fox.wav"_qs, u"invoice.wav"_qs }) {
            pcm += speech(fixture);
        }
    }
    return pcm;
}

// The report sentence landed whole: most of its key words, and its first words, said before any
// death.
bool reportSentenceLanded(const QString &text)
{
    return keyWordsIn(text, { u"weekly"_qs, u"report"_qs, u"team"_qs, u"friday"_qs }) >= 3
        && keyWordsIn(text, { u"please"_qs, u"send"_qs }) >= 1;
}

qsizetype wordCount(const QString &text)
{
    return text.split(u' ', Qt::SkipEmptyParts).size();
}

// When each recogniser process started and ended, in ms from here.
struct ProcessTimes {
    explicit ProcessTimes(ProcessSpeechRecognizer &recognizer)
    {
        clock.start();
        QObject::connect(&recognizer, &ProcessSpeechRecognizer::processStarted, &m_receiver, [this] {
            starts.append(clock.elapsed());
        });
        QObject::connect(&recognizer, &ProcessSpeechRecognizer::processDied, &m_receiver, [this] {
            deaths.append(clock.elapsed());
        });
    }
    QElapsedTimer clock;
    QList<qint64> starts;
    QList<qint64> deaths;

private:
    // Ends the connections with this object, also while the recogniser lives on.
    QObject m_receiver;
};

// What a task delivered.
struct Outcome {
    QString text;
    bool isFinal = false;
    QStringList errors;
    bool ended = false;
    qint64 taken = 0;
    QStringList results; // every text, in turn
};

void listen(ProcessSpeechRecognizer &recognizer, quint64 task, Outcome &outcome)
{
    QObject::connect(&recognizer, &SpeechRecognizer::resultReady, &recognizer,
        [task, &outcome](quint64 of, const QString &text, bool isFinal) {
            if (of == task) {
                outcome.text = text;
                outcome.isFinal = isFinal;
                outcome.results.append(text);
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

// Whether a process has stopped on a signal: a busy machine delivers SIGSTOP to a sleeping
// process only once it is scheduled.
bool isStopped(qint64 pid)
{
    QFile stat(u"/proc/%1/stat"_qs.arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QByteArray line = stat.readAll();
    const qsizetype at = line.lastIndexOf(')') + 2;
    return at > 1 && at < line.size() && line.at(at) == 'T';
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

    // The sentence `pcm` given to a task whose process is ended with `signal` once it has worked
    // through the first `before` bytes; the end of the audio comes after the rest, or before the
    // kill.
    static void sayEndingTheProcessAt(ProcessSpeechRecognizer &recognizer, quint64 task, const Outcome &outcome,
        const QByteArray &pcm, qsizetype before, int signal, bool endBeforeTheKill = false)
    {
        const qint64 process = recognizer.processId();
        append(recognizer, task, pcm.left(before));
        QTRY_COMPARE_WITH_TIMEOUT(outcome.taken, qint64(before), 60000);
        if (endBeforeTheKill) {
            recognizer.endAudio(task);
        }
        // Killed before it can answer the end: the end is given again to the next process.
        QCOMPARE(::kill(pid_t(process), signal), 0);
        append(recognizer, task, pcm.mid(before));
        if (!endBeforeTheKill) {
            recognizer.endAudio(task);
        }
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
        // A hung process (stopped, never resumed) is found by its lack of progress and ended.
        QTest::newRow("stopped after the sentence, before the stop") << int(SIGSTOP) << 1.0 << false;
        QTest::newRow("stopped in the middle of the sentence") << int(SIGSTOP) << 0.4 << false;
        QTest::newRow("stopped with the stop not yet answered") << int(SIGSTOP) << 1.0 << true;
    }
    void recognizerDeathKeepsTheWords()
    {
        QFETCH(int, signal);
        QFETCH(double, killAt);
        QFETCH(bool, endBeforeTheKill);
        ProcessSpeechRecognizer recognizer(signal == SIGSTOP ? findsAHangSooner() : binary());
        QVERIFY(load(recognizer));
        const qint64 firstProcess = recognizer.processId();
        QVERIFY(firstProcess > 0);

        const QByteArray pcm = speech(u"report.wav"_qs);
        QVERIFY(!pcm.isEmpty());
        const qsizetype before = qsizetype(pcm.size() * killAt) / 3200 * 3200;
        const quint64 task = recognizer.startTask();
        Outcome outcome;
        listen(recognizer, task, outcome);
        sayEndingTheProcessAt(recognizer, task, outcome, pcm, before, signal, endBeforeTheKill);
        if (QTest::currentTestFailed()) {
            return;
        }
        QTRY_VERIFY_WITH_TIMEOUT(outcome.ended, 60000);
        QCOMPARE(outcome.errors, QStringList());
        QVERIFY(outcome.isFinal);
        // Words from both sides of the kill.
        QVERIFY2(reportSentenceLanded(outcome.text), qPrintable(outcome.text));
        QVERIFY(recognizer.processId() != firstProcess);

        // The next dictation has a recogniser.
        nextTaskRecognises(recognizer);
    }

    // The same audio ends the recogniser twice (a test hook aborts the process once it has worked
    // through the first task's first 60 000 bytes, the first time and when given them again): the task fails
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
        // Stopped once the task has started: a process found stopped at the start is replaced.
        const quint64 task = recognizer.startTask();
        QCOMPARE(::kill(pid_t(pid), SIGSTOP), 0);
        auto resume = qScopeGuard([pid] {
            ::kill(pid_t(pid), SIGCONT);
        });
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

    // A process that hangs between dictations (stopped, never resumed) is replaced at the next
    // press, and that dictation is recognised.
    void hungIdleRecognizerIsReplacedAtThePress()
    {
        ProcessSpeechRecognizer recognizer(binary());
        QVERIFY(load(recognizer));
        const qint64 first = recognizer.processId();
        QCOMPARE(::kill(pid_t(first), SIGSTOP), 0);
        QTRY_VERIFY_WITH_TIMEOUT(isStopped(first), 10000);
        nextTaskRecognises(recognizer);
        QVERIFY(recognizer.processId() != first);
    }

    // A load that hangs or dies answers the one who asked, says why, and is tried again without
    // anyone asking.
    void failedLoadIsBoundedAndTriedAgain_data()
    {
        QTest::addColumn<int>("signal");
        QTest::addColumn<QString>("reason");
        QTest::newRow("load hangs") << int(SIGSTOP) << u"The speech model did not load in time."_qs;
        QTest::newRow("process dies while loading")
            << int(SIGKILL) << u"The speech recognizer stopped while loading its model."_qs;
    }
    void failedLoadIsBoundedAndTriedAgain()
    {
        QFETCH(int, signal);
        QFETCH(QString, reason);
        ProcessSpeechRecognizer recognizer(givesUpOnALoadSooner());
        std::optional<bool> loaded;
        [](ProcessSpeechRecognizer *recognizer, std::optional<bool> *loaded) -> QCoro::Task<> {
            *loaded = co_await recognizer->authorize();
        }(&recognizer, &loaded);
        const qint64 first = recognizer.processId();
        QVERIFY(first > 0);
        QCOMPARE(::kill(pid_t(first), signal), 0);
        QTRY_VERIFY_WITH_TIMEOUT(loaded.has_value(), 60000);
        QCOMPARE(*loaded, false);
        QCOMPARE(recognizer.unavailableReason(), reason);
        // Started again and loaded by itself.
        QTRY_VERIFY_WITH_TIMEOUT(recognizer.isAvailable(), 60000);
        QVERIFY(recognizer.processId() != first);
        QCOMPARE(recognizer.unavailableReason(), QString());
        nextTaskRecognises(recognizer);
    }

    // A death late in a long dictation: the recogniser that takes over starts at the last pause,
    // the text shown never goes back, and every word lands, as many as with no death. Only the
    // audio since that pause was kept for it, not the whole dictation's.
    void lateDeathInALongDictationKeepsEveryWord()
    {
        ProcessSpeechRecognizer recognizer(binary());
        QVERIFY(load(recognizer));
        const QByteArray pcm = longDictation(3);

        const quint64 alone = recognizer.startTask();
        Outcome undisturbed;
        listen(recognizer, alone, undisturbed);
        append(recognizer, alone, pcm);
        recognizer.endAudio(alone);
        QTRY_VERIFY_WITH_TIMEOUT(undisturbed.ended, 120000);
        QVERIFY(undisturbed.isFinal);

        const quint64 task = recognizer.startTask();
        Outcome outcome;
        listen(recognizer, task, outcome);
        qint64 settledAt = 0;
        connect(&recognizer, &SpeechRecognizer::textSettled, this, [&](quint64 of, qint64 bytes) {
            if (of == task) {
                settledAt = bytes;
            }
        });
        append(recognizer, task, pcm);
        QTRY_COMPARE_WITH_TIMEOUT(outcome.taken, qint64(pcm.size()), 120000);
        QVERIFY(settledAt > 0);
        QCOMPARE(recognizer.keptAudioBytes(), qsizetype(pcm.size() - settledAt));
        const qsizetype shownBefore = wordCount(outcome.text);
        const qsizetype resultsBefore = outcome.results.size();
        QCOMPARE(::kill(pid_t(recognizer.processId()), SIGKILL), 0);
        recognizer.endAudio(task);
        QTRY_VERIFY_WITH_TIMEOUT(outcome.ended, 120000);
        QCOMPARE(outcome.errors, QStringList());
        QVERIFY(outcome.isFinal);
        for (const QString &text : outcome.results.mid(resultsBefore)) {
            QVERIFY2(wordCount(text) >= shownBefore, qPrintable(text));
        }
        // The decoder adapts from one dictation to the next: a word here or there may differ.
        QVERIFY2(wordCount(outcome.text) >= wordCount(undisturbed.text) * 95 / 100,
            qPrintable(outcome.text + u"\nwith no death: "_qs + undisturbed.text));
    }

    // A second death after the process that took over got past where the first died is a new
    // death, not the same audio ending the recogniser again: the task goes on and every word lands.
    void secondDeathPastTheFirstKeepsTheTask()
    {
        ProcessSpeechRecognizer recognizer(binary());
        QVERIFY(load(recognizer));
        const QByteArray pcm = longDictation(2);
        const quint64 task = recognizer.startTask();
        Outcome outcome;
        listen(recognizer, task, outcome);
        // All of it at once: the process runs behind what it was given.
        recognizer.appendAudio(task, pcm);
        QTRY_VERIFY_WITH_TIMEOUT(outcome.taken >= pcm.size() / 4, 120000);
        const qint64 firstDeath = outcome.taken;
        QVERIFY(firstDeath < pcm.size() / 2);
        QCOMPARE(::kill(pid_t(recognizer.processId()), SIGKILL), 0);
        QTRY_VERIFY_WITH_TIMEOUT(outcome.taken >= firstDeath + 32000, 120000);
        QVERIFY(outcome.taken < pcm.size());
        QCOMPARE(::kill(pid_t(recognizer.processId()), SIGKILL), 0);
        recognizer.endAudio(task);
        QTRY_VERIFY_WITH_TIMEOUT(outcome.ended, 120000);
        QCOMPARE(outcome.errors, QStringList());
        QVERIFY(outcome.isFinal);
        QVERIFY2(keyWordsIn(outcome.text, { u"weekly"_qs, u"marketing"_qs, u"lazy"_qs, u"invoice"_qs }) == 4,
            qPrintable(outcome.text));
        QVERIFY2(wordCount(outcome.text) >= 2 * 45, qPrintable(outcome.text)); // of 2 * 51
    }

    // The recogniser killed in the middle of a sentence, and its replacement ended before its model
    // was in, once or twice: killed, or stopped so that its load runs into the bound, or killed as
    // soon as its model is in, before it took any of the audio. That process never worked on the
    // audio, so it is not a second death on it: another is started (after the usual delays) and
    // given the audio, and the whole sentence lands. While a replacement loads, the task is said to
    // wait on it.
    void replacementEndedBeforeItTookTheAudioIsStartedAgain_data()
    {
        QTest::addColumn<int>("signal");
        QTest::addColumn<int>("replacementsEnded");
        QTest::addColumn<bool>("onceItsModelIsIn"); // else as it appears
        QTest::newRow("replacement killed as it appears") << int(SIGKILL) << 1 << false;
        QTest::newRow("two replacements killed as they appear") << int(SIGKILL) << 2 << false;
        QTest::newRow("replacement stopped as it appears, its load runs into the bound") << int(SIGSTOP) << 1 << false;
        // As the out-of-memory killer does to a process that has just loaded its model.
        QTest::newRow("replacement killed as soon as its model is in") << int(SIGKILL) << 1 << true;
        QTest::newRow("two replacements killed as soon as their model is in") << int(SIGKILL) << 2 << true;
    }
    void replacementEndedBeforeItTookTheAudioIsStartedAgain()
    {
        QFETCH(int, signal);
        QFETCH(int, replacementsEnded);
        QFETCH(bool, onceItsModelIsIn);
        ProcessSpeechRecognizer::Options options = givesUpOnALoadSooner();
        options.restartDelays = backsOffSooner().restartDelays;
        ProcessSpeechRecognizer recognizer(options);
        QVERIFY(load(recognizer));
        const qint64 first = recognizer.processId();
        const QByteArray pcm = speech(u"report.wav"_qs);
        const qsizetype before = pcm.size() * 4 / 10 / 3200 * 3200;
        const quint64 task = recognizer.startTask();
        Outcome outcome;
        listen(recognizer, task, outcome);
        QList<bool> loading;
        connect(&recognizer, &SpeechRecognizer::loadingForChanged, this, [&](quint64 of, bool isLoading) {
            QCOMPARE(of, task);
            QCOMPARE(recognizer.isLoadingFor(task), isLoading);
            loading.append(isLoading);
        });
        QSignalSpy died(&recognizer, &ProcessSpeechRecognizer::processDied);
        int toEnd = replacementsEnded;
        const auto end = [&] {
            if (toEnd-- > 0) {
                ::kill(pid_t(recognizer.processId()), signal);
            }
        };
        if (onceItsModelIsIn) {
            connect(&recognizer, &ProcessSpeechRecognizer::loadFinished, this, [&](bool loaded) {
                if (loaded && recognizer.processId() != first) {
                    end();
                }
            });
        } else {
            connect(&recognizer, &ProcessSpeechRecognizer::processStarted, this, end);
        }
        sayEndingTheProcessAt(recognizer, task, outcome, pcm, before, SIGKILL);
        if (QTest::currentTestFailed()) {
            return;
        }
        QTRY_VERIFY_WITH_TIMEOUT(outcome.ended, 60000);
        QCOMPARE(outcome.errors, QStringList());
        QVERIFY(outcome.isFinal);
        QCOMPARE(died.size(), 1 + replacementsEnded);
        QVERIFY2(reportSentenceLanded(outcome.text), qPrintable(outcome.text));
        // Each replacement loaded for the task, until its model was in or it ended.
        QList<bool> expected;
        for (int replacement = 0; replacement <= replacementsEnded; ++replacement) {
            expected << true << false;
        }
        QCOMPARE(loading, expected);
        nextTaskRecognises(recognizer);
    }

    // The recogniser dies of the audio (aborts, as the speech library's failed check does) 80 % into
    // the sentence, and its replacement is ended while it works through the audio given again,
    // before it got that far. Killed from outside (the out-of-memory killer, a user), once or twice
    // in a row, it did not die of the audio: a failed start, the next one is started after the
    // back-off and given the audio, and the whole sentence lands. Ending by itself there (aborted),
    // or hung and ended by Tavlen, is the same audio ending the recogniser twice: the task fails.
    // A first process killed from outside marks no audio the recogniser dies of: its replacement
    // aborting before that point is the first death of the audio, and the task goes on.
    void replacementEndedDuringItsReplay_data()
    {
        QTest::addColumn<int>("firstSignal");
        QTest::addColumn<int>("signal");
        QTest::addColumn<int>("replacementsEnded");
        QTest::addColumn<bool>("fails");
        QTest::newRow("replacement killed from outside") << int(SIGABRT) << int(SIGKILL) << 1 << false;
        QTest::newRow("two replacements in a row killed from outside") << int(SIGABRT) << int(SIGKILL) << 2 << false;
        QTest::newRow("replacement aborted: stopped twice") << int(SIGABRT) << int(SIGABRT) << 1 << true;
        QTest::newRow("replacement hung and ended by Tavlen: stopped twice")
            << int(SIGABRT) << int(SIGSTOP) << 1 << true;
        QTest::newRow("first killed from outside, its replacement aborted: not stopped twice")
            << int(SIGKILL) << int(SIGABRT) << 1 << false;
    }
    void replacementEndedDuringItsReplay()
    {
        QFETCH(int, firstSignal);
        QFETCH(int, signal);
        QFETCH(int, replacementsEnded);
        QFETCH(bool, fails);
        const RecognizerWarnings warnings;
        ProcessSpeechRecognizer::Options options = findsAHangSooner();
        options.restartDelays = backsOffSooner().restartDelays;
        // Every death counts in the row of deaths, however slow the machine.
        options.stableAfter = std::chrono::minutes(10);
        ProcessSpeechRecognizer recognizer(options);
        ProcessTimes times(recognizer);
        QVERIFY(load(recognizer));
        const qint64 first = recognizer.processId();
        const QByteArray pcm = speech(u"report.wav"_qs);
        const qsizetype diesAt = pcm.size() * 8 / 10 / 3200 * 3200;
        const quint64 task = recognizer.startTask();
        Outcome outcome;
        listen(recognizer, task, outcome);
        // Each replacement is ended at its first report on the audio given again; how far it got.
        int toEnd = replacementsEnded;
        QList<qint64> endedAt;
        qint64 lastTaken = 0;
        connect(&recognizer, &SpeechRecognizer::audioTaken, this, [&](quint64 of, qint64 bytes) {
            lastTaken = bytes;
            const qint64 pid = recognizer.processId();
            if (of == task && pid != first && toEnd > 0 && times.deaths.size() + toEnd == 1 + replacementsEnded) {
                --toEnd;
                ::kill(pid_t(pid), signal);
            }
        });
        connect(&recognizer, &ProcessSpeechRecognizer::processDied, this, [&] {
            endedAt.append(lastTaken);
        });
        sayEndingTheProcessAt(recognizer, task, outcome, pcm, diesAt, firstSignal);
        if (QTest::currentTestFailed()) {
            return;
        }
        QTRY_VERIFY_WITH_TIMEOUT(outcome.ended, 60000);
        QCOMPARE(times.deaths.size(), 1 + replacementsEnded);
        for (const qint64 at : endedAt.mid(1)) {
            QVERIFY2(at < diesAt, qPrintable(u"a replacement was ended at %1 of %2"_qs.arg(at).arg(diesAt)));
        }
        if (fails) {
            QCOMPARE(outcome.errors, QStringList { u"The speech recognizer stopped twice on this recording"_qs });
            QVERIFY(!outcome.isFinal);
        } else {
            QCOMPARE(outcome.errors, QStringList());
            QVERIFY(outcome.isFinal);
            QVERIFY2(reportSentenceLanded(outcome.text), qPrintable(outcome.text));
            // Each restart after a kill waited its turn in the back-off; one after a death of the
            // audio past where others died came at once.
            const bool backsOff = signal == SIGKILL;
            if (backsOff) {
                waitedTheDelays(options, times, 1, 1 + replacementsEnded);
                if (QTest::currentTestFailed()) {
                    return;
                }
            }
            QStringList told { u"the recogniser process crashed (signal %1) before it stayed up (1 in a row); the "
                               u"next starts at once"_qs.arg(firstSignal) };
            for (int death = 1; death <= replacementsEnded; ++death) {
                const QString delay = QString::number(double(options.restartDelays.at(death).count()) / 1000.0);
                told << u"the recogniser process crashed (signal %1) before it stayed up (%2 in a row); the next "
                        u"starts %3"_qs.arg(signal)
                            .arg(death + 1)
                            .arg(backsOff ? u"in %1 s"_qs.arg(delay) : u"at once"_qs);
            }
            QCOMPARE(warnings.lines(), told);
        }
        nextTaskRecognises(recognizer);
    }

    // Every new process stopped before it loads (a machine that cannot give it the processor): each
    // load runs into its bound, which is longer than the time after which a process counts as
    // having stayed up, as in the product. A process that never had its model in never stayed up:
    // the restarts back off, the user is told why, and the log tells each end, how many came in a
    // row and how long until the next start.
    void loadThatRunsIntoItsBoundBacksOff()
    {
        const RecognizerWarnings warnings;
        ProcessSpeechRecognizer::Options options = binary();
        // The fourth wait is long enough to be seen.
        options.restartDelays = { std::chrono::milliseconds(0), std::chrono::milliseconds(200),
            std::chrono::milliseconds(400), std::chrono::seconds(10) };
        options.loadBound = std::chrono::seconds(1);
        options.stableAfter = std::chrono::milliseconds(500);
        ProcessSpeechRecognizer recognizer(options);
        ProcessTimes times(recognizer);
        connect(&recognizer, &ProcessSpeechRecognizer::processStarted, this, [&] {
            ::kill(pid_t(recognizer.processId()), SIGSTOP);
        });
        std::optional<bool> loaded;
        [](ProcessSpeechRecognizer *recognizer, std::optional<bool> *loaded) -> QCoro::Task<> {
            *loaded = co_await recognizer->authorize();
        }(&recognizer, &loaded);
        QTRY_COMPARE_WITH_TIMEOUT(times.deaths.size(), 4, 60000);
        QVERIFY(loaded.has_value() && !*loaded);
        QCOMPARE(times.starts.size(), 4);
        QVERIFY(!recognizer.isAvailable());
        QCOMPARE(recognizer.unavailableReason(), u"The speech recognizer keeps stopping."_qs);
        waitedTheDelays(options, times, 1, 3);
        if (QTest::currentTestFailed()) {
            return;
        }
        QCOMPARE(warnings.lines(),
            QStringList({ u"the recogniser process did not load its model within 1 s and was ended as hung before "
                          u"it stayed up (1 in a row); the next starts at once"_qs,
                u"the recogniser process did not load its model within 1 s and was ended as hung before it stayed "
                u"up (2 in a row); the next starts in 0.2 s"_qs,
                u"the recogniser process did not load its model within 1 s and was ended as hung before it stayed "
                u"up (3 in a row); the next starts in 0.4 s"_qs,
                u"the recogniser process did not load its model within 1 s and was ended as hung before it stayed "
                u"up (4 in a row); the next starts in 10 s"_qs }));
    }

private:
    // Each restart after the deaths from `first` to before `last` came no sooner than its delay.
    static void waitedTheDelays(
        const ProcessSpeechRecognizer::Options &options, const ProcessTimes &times, int first, int last)
    {
        for (int death = first; death < last; ++death) {
            const qint64 waited = times.starts.at(death + 1) - times.deaths.at(death);
            const qint64 delay = options.restartDelays.at(death).count();
            // A coarse timer may fire up to 5 % early.
            QVERIFY2(waited >= delay * 94 / 100, qPrintable(u"%1: %2 ms"_qs.arg(death).arg(waited)));
        }
    }

private Q_SLOTS:
    // Killed each time its model is in, as the out-of-memory killer would: started again after
    // growing delays, each end logged with the count and the wait, the user told why while it
    // waits, and asking for the model starts it at once. A process that gave a dictation its end
    // has stayed up, however soon it dies after: the next starts at once.
    void recognizerThatKeepsDyingBacksOff()
    {
        const RecognizerWarnings warnings;
        const ProcessSpeechRecognizer::Options options = backsOffSooner();
        ProcessSpeechRecognizer recognizer(options);
        ProcessTimes times(recognizer);
        int kills = 5;
        connect(&recognizer, &ProcessSpeechRecognizer::loadFinished, this, [&](bool loaded) {
            if (loaded && kills-- > 0) {
                ::kill(pid_t(recognizer.processId()), SIGKILL);
            }
        });
        load(recognizer);
        QTRY_COMPARE_WITH_TIMEOUT(times.deaths.size(), 5, 120000);
        // Waiting the fifth delay: not available, and the user is told why.
        QCOMPARE(times.starts.size(), 5);
        QVERIFY(!recognizer.isAvailable());
        QCOMPARE(recognizer.unavailableReason(), u"The speech recognizer keeps stopping."_qs);
        waitedTheDelays(options, times, 0, 4);
        if (QTest::currentTestFailed()) {
            return;
        }
        QCOMPARE(warnings.lines().size(), 5);
        for (int death = 0; death < 5; ++death) {
            const QString delay = QString::number(double(options.restartDelays.at(death).count()) / 1000.0);
            QCOMPARE(warnings.lines().at(death),
                u"the recogniser process crashed (signal 9) before it stayed up (%1 in a row); %2"_qs.arg(death + 1)
                    .arg(death == 0 ? u"the next starts at once"_qs : u"the next starts in %1 s"_qs.arg(delay)));
        }

        // Asking for the model again does not wait for the delay.
        std::optional<bool> loaded;
        [](ProcessSpeechRecognizer *recognizer, std::optional<bool> *loaded) -> QCoro::Task<> {
            *loaded = co_await recognizer->authorize();
        }(&recognizer, &loaded);
        QCOMPARE(times.starts.size(), 6);
        QTRY_VERIFY_WITH_TIMEOUT(loaded.has_value(), 60000);
        QVERIFY(*loaded);
        QVERIFY(recognizer.isAvailable());
        QCOMPARE(warnings.lines().size(), 5);
        nextTaskRecognises(recognizer);

        // Well within the time after which a process counts as having stayed up.
        QCOMPARE(::kill(pid_t(recognizer.processId()), SIGKILL), 0);
        QTRY_COMPARE_WITH_TIMEOUT(times.deaths.size(), 6, 10000);
        QCOMPARE(times.starts.size(), 7);
        QCOMPARE(warnings.lines().size(), 6);
        QCOMPARE(warnings.lines().constLast(),
            u"the recogniser process crashed (signal 9) after it had stayed up; the next starts at once"_qs);
        QTRY_VERIFY_WITH_TIMEOUT(recognizer.isAvailable(), 60000);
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
