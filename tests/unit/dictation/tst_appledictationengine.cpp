// The system-recogniser engine's rules around the recogniser: permission order, start failures,
// restarts, errors while recording. Real speech runs in the desktop test.
#include "dictation/engines/appledictationengine.h"
#include "fakes/fakeaudioinputservice.h"
#include "fakes/fakespeechrecognizer.h"

#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QtEndian>
#include <cmath>
#include <numbers>
#include <qcoro/qcorotask.h>
#include <random>

using Code = DictationError::Code;

namespace
{
constexpr qint64 bytesPerSecond = 16000 * 2;

// Recorded samples: a tone at -15 dBFS stands in for speech, over a steady noise of the given RMS
// (none: digital silence).
QByteArray recorded(double seconds, bool speech, int noise = 0)
{
    std::minstd_rand random(7);
    std::uniform_real_distribution<double> spread(-noise * std::sqrt(3.0), noise * std::sqrt(3.0));
    const int count = int(seconds * bytesPerSecond / 2);
    QByteArray pcm(qsizetype(count) * 2, Qt::Uninitialized);
    for (int at = 0; at < count; ++at) {
        const double tone = speech ? 5800 * std::sin(2 * std::numbers::pi * 440 * at / 16000.0) : 0;
        qToLittleEndian(qint16(std::lround(tone + (noise ? spread(random) : 0))), pcm.data() + 2 * at);
    }
    return pcm;
}
}

// The final texts and the error texts an engine reports.
struct EngineReports {
    explicit EngineReports(AppleDictationEngine &engine)
    {
        QObject::connect(&engine, &DictationEngine::finalText, &m_receiver, [this](const QString &text) {
            finals << text;
        });
        QObject::connect(&engine, &DictationEngine::errorOccurred, &m_receiver, [this](const DictationError &reported) {
            errors << reported.errorDescription();
        });
    }
    QStringList finals;
    QStringList errors;

private:
    // Ends the connections with this object, also while the engine lives on.
    QObject m_receiver;
};

class TestAppleDictationEngine : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void startFailures_data()
    {
        QTest::addColumn<bool>("authorized");
        QTest::addColumn<bool>("hasDevice");
        QTest::addColumn<bool>("available");
        QTest::addColumn<QStringList>("locales");
        QTest::addColumn<bool>("canStart");
        QTest::addColumn<QString>("captureError");
        QTest::addColumn<QString>("description");
        QTest::addColumn<int>("deviceChecks");
        QTest::addColumn<bool>("serverAnswers");
        const QStringList us { u"en_US"_qs };
        QTest::newRow("speech denied does not ask for the microphone")
            << false << false << true << us << true << QString()
            << u"The speech model could not be loaded. Install the pocketsphinx-en-us package and try again."_qs << 0
            << true;
        QTest::newRow("no input device") << true << false << true << us << true << QString()
                                         << u"No microphone found. Connect or switch on a microphone and try again."_qs
                                         << 1 << true;
        QTest::newRow("no recogniser for the locale nor en-US")
            << true << true << true << QStringList {} << true << QString()
            << u"Dictation engine not ready. Please try again."_qs << 1 << true;
        QTest::newRow("recogniser not available") << true << true << false << us << true << QString()
                                                  << u"Dictation engine not ready. Please try again."_qs << 1 << true;
        QTest::newRow("no recognition request")
            << true << true << true << us << false << QString()
            << u"Recording failed: Unable to create recognition request"_qs << 1 << true;
        QTest::newRow("capture does not start")
            << true << true << true << us << true << u"device busy"_qs
            << u"Audio engine error: Failed to start audio engine: device busy"_qs << 1 << true;
        QTest::newRow("audio server not answering: told so, not that there is no microphone")
            << true << true << true << us << true << QString()
            << u"The microphone is not answering. Try again in a moment."_qs << 1 << false;
    }
    void startFailures()
    {
        QFETCH(bool, authorized);
        QFETCH(bool, hasDevice);
        QFETCH(bool, available);
        QFETCH(QStringList, locales);
        QFETCH(bool, canStart);
        QFETCH(QString, captureError);
        QFETCH(QString, description);
        QFETCH(int, deviceChecks);
        QFETCH(bool, serverAnswers);
        FakeSpeechRecognizer recognizer;
        recognizer.authorized = authorized;
        recognizer.available = available;
        recognizer.supportedLocales = locales;
        recognizer.canStart = canStart;
        FakeAudioInputService audio;
        audio.hasDevice = hasDevice;
        audio.answers = serverAnswers;
        audio.nextStartError = captureError;
        AppleDictationEngine engine(&recognizer, &audio);
        QCOMPARE(engine.engineName(), u"Apple Dictation"_qs);
        const auto error = QCoro::waitFor(engine.startRecording());
        QVERIFY(error);
        QCOMPARE(error->errorDescription(), description);
        QCOMPARE(audio.deviceChecks, deviceChecks);
        QVERIFY(!engine.isRecording());
        // Nothing is left open: no recognition task, no capture.
        QVERIFY(recognizer.openTasks.isEmpty());
        for (const auto &input : std::as_const(audio.inputs)) {
            QVERIFY(!input);
        }
    }

    // A server that took the connection but does not answer the capture (stopped, or too busy) is
    // told as not answering, wherever the capture was opened; any other refusal keeps its message.
    void captureTheServerDoesNotAnswerIsToldSo_data()
    {
        QTest::addColumn<bool>("openedAtThePress");
        QTest::addColumn<bool>("answered");
        QTest::addColumn<QString>("description");
        const QString notAnswering = u"The microphone is not answering. Try again in a moment."_qs;
        const QString refused = u"Audio engine error: Failed to start audio engine: refused"_qs;
        QTest::newRow("opened at the press, not answered") << true << false << notAnswering;
        QTest::newRow("opened at the start, not answered") << false << false << notAnswering;
        QTest::newRow("opened at the press, refused") << true << true << refused;
        QTest::newRow("opened at the start, refused") << false << true << refused;
    }
    void captureTheServerDoesNotAnswerIsToldSo()
    {
        QFETCH(bool, openedAtThePress);
        QFETCH(bool, answered);
        QFETCH(QString, description);
        FakeSpeechRecognizer recognizer;
        FakeAudioInputService audio;
        audio.nextStartError = u"refused"_qs;
        audio.nextStartNotAnswered = !answered;
        AppleDictationEngine engine(&recognizer, &audio);
        if (openedAtThePress) {
            QCoro::waitFor(engine.openCapture());
        }
        const auto error = QCoro::waitFor(engine.startRecording());
        QVERIFY(error);
        QCOMPARE(error->errorDescription(), description);
        QVERIFY(!engine.isRecording());
    }

    void startAfterFailedCaptureWorks()
    {
        FakeSpeechRecognizer recognizer;
        FakeAudioInputService audio;
        audio.nextStartError = u"busy"_qs;
        AppleDictationEngine engine(&recognizer, &audio);
        QVERIFY(QCoro::waitFor(engine.startRecording()));
        QVERIFY(!QCoro::waitFor(engine.startRecording()));
        QVERIFY(engine.isRecording());
        QCOMPARE(audio.inputs.size(), 2);
        QVERIFY(!audio.inputs[0]); // the failed capture went away with its replacement
        QVERIFY(audio.inputs[1]->running);
        Q_EMIT audio.inputs[1]->samplesCaptured(QByteArray(3200, '\0'));
        QCOMPARE(recognizer.audioBytes, 3200);
        QCoro::waitFor(engine.stopRecording());
        QVERIFY(audio.inputs.value(1).isNull());
    }

    void resultsAndErrorsWhileRecording()
    {
        FakeSpeechRecognizer recognizer;
        FakeAudioInputService audio;
        AppleDictationEngine engine(&recognizer, &audio);
        QStringList log;
        connect(&engine, &DictationEngine::partialText, this, [&](const QString &text) {
            log << u"partial:"_qs + text;
        });
        connect(&engine, &DictationEngine::finalText, this, [&](const QString &text) {
            log << u"final:"_qs + text;
        });
        connect(&engine, &DictationEngine::errorOccurred, this, [&](const DictationError &error) {
            log << error.errorDescription();
        });
        QVERIFY(!QCoro::waitFor(engine.startRecording()));

        recognizer.sendResult(u"hello"_qs, false);
        recognizer.sendError(u"decoder hiccup"_qs);
        QVERIFY(engine.isRecording()); // errors do not end a recording
        recognizer.finalText = u"hello world"_qs;
        QCoro::waitFor(engine.stopRecording());
        // The final result reaches both callbacks, and the stop repeats the latest text.
        QCOMPARE(log,
            (QStringList { u"partial:hello"_qs, u"Transcription failed: decoder hiccup"_qs, u"partial:hello world"_qs,
                u"final:hello world"_qs, u"final:hello world"_qs }));
        // Results of an ended recording are dropped.
        log.clear();
        recognizer.sendResult(u"late"_qs, true);
        QVERIFY(log.isEmpty());
    }

    // Speech that ends right at the stop: its last samples are still in the capture, and the
    // recogniser needs longer than any fixed wait to work through them.
    void stopKeepsTheLastWords_data()
    {
        QTest::addColumn<int>("finalDelayMs");
        QTest::newRow("recogniser answers at once") << 0;
        QTest::newRow("recogniser behind by 300 ms") << 300;
    }
    void stopKeepsTheLastWords()
    {
        QFETCH(int, finalDelayMs);
        FakeSpeechRecognizer recognizer;
        recognizer.finalDelayMs = finalDelayMs;
        FakeAudioInputService audio;
        AppleDictationEngine engine(&recognizer, &audio);
        QStringList finals;
        connect(&engine, &DictationEngine::finalText, this, [&](const QString &text) {
            finals << text;
        });
        QVERIFY(!QCoro::waitFor(engine.startRecording()));
        audio.inputs.constLast()->held = QByteArray("before friday");
        QCoro::waitFor(engine.stopRecording());
        QVERIFY(!finals.isEmpty());
        QCOMPARE(finals.constLast(), u"before friday"_qs);
        QVERIFY(!engine.isRecording());
    }

    // The stop waits for the recogniser's last text as long as the recogniser shows it works on
    // the recording (a loaded machine, a replay after its process died), however long that
    // takes. One gone silent fails the recording with the text so far, and a quit's deadline
    // hands that text over without waiting longer.
    void stopFollowsTheRecognizersProgress_data()
    {
        QTest::addColumn<int>("progressEveryMs");
        QTest::addColumn<bool>("hangs");
        QTest::addColumn<int>("silentAfterMs"); // -1: reports progress until it ends
        QTest::addColumn<int>("deadlineMs"); // -1: not quitting
        QTest::addColumn<bool>("deadlineDuringStop");
        QTest::addColumn<QString>("finalText");
        QTest::addColumn<QString>("error");
        const QString told = u"Transcription failed: The speech recognizer stopped answering"_qs;
        QTest::newRow("working for longer than the bound, then the final: not cut")
            << 100 << false << -1 << -1 << false << u"send the report by friday"_qs << QString();
        QTest::newRow("silent from the stop: fails with the text so far")
            << 0 << true << -1 << -1 << false << u"send the report"_qs << told;
        QTest::newRow("silent after working longer than the bound: fails with the text so far")
            << 100 << true << 1500 << -1 << false << u"send the report"_qs << told;
        QTest::newRow("quitting while it works: the text so far at the deadline, no error")
            << 100 << true << -1 << 400 << false << u"send the report"_qs << QString();
        QTest::newRow("quit during the stop's wait: the text so far at the deadline, no error")
            << 100 << true << -1 << 400 << true << u"send the report"_qs << QString();
    }
    void stopFollowsTheRecognizersProgress()
    {
        QFETCH(int, progressEveryMs);
        QFETCH(bool, hangs);
        QFETCH(int, silentAfterMs);
        QFETCH(int, deadlineMs);
        QFETCH(bool, deadlineDuringStop);
        QFETCH(QString, finalText);
        QFETCH(QString, error);
        // The recogniser takes 2.5 times the bound to end when it ends.
        constexpr std::chrono::milliseconds bound { 1000 };
        FakeSpeechRecognizer recognizer;
        recognizer.progressEveryMs = progressEveryMs;
        recognizer.hangs = hangs;
        recognizer.finalDelayMs = int(bound.count()) * 5 / 2;
        recognizer.finalText = u"send the report by friday"_qs;
        FakeAudioInputService audio;
        AppleDictationEngine engine(&recognizer, &audio);
        engine.setStalledRecognizerTimeout(bound);
        const EngineReports reports(engine);
        const QStringList &finals = reports.finals;
        const QStringList &errors = reports.errors;
        QVERIFY(!QCoro::waitFor(engine.startRecording()));
        recognizer.sendResult(u"send the report"_qs, false);
        QObject scenario;
        if (silentAfterMs >= 0) {
            QTimer::singleShot(silentAfterMs, &scenario, [&recognizer] {
                recognizer.stopWorking();
            });
        }
        if (deadlineMs >= 0 && !deadlineDuringStop) {
            engine.finishStopsBy(QDeadlineTimer(deadlineMs));
        } else if (deadlineMs >= 0) {
            QTimer::singleShot(100, &scenario, [&engine, deadlineMs] {
                engine.finishStopsBy(QDeadlineTimer(deadlineMs));
            });
        }
        QCoro::waitFor(engine.stopRecording());
        QVERIFY(!finals.isEmpty());
        QCOMPARE(finals.constLast(), finalText);
        QCOMPARE(errors, error.isEmpty() ? QStringList() : QStringList { error });
        // A recognition given up on is cancelled: nothing of it comes later.
        QCOMPARE(recognizer.calls.contains(u"cancel"_qs), finalText != recognizer.finalText);
        QVERIFY(!engine.isRecording());
        // The next recording starts normally.
        recognizer.hangs = false;
        recognizer.progressEveryMs = 0;
        recognizer.finalDelayMs = 0;
        QVERIFY(!QCoro::waitFor(engine.startRecording()));
        QCoro::waitFor(engine.stopRecording());
        QCOMPARE(finals.constLast(), recognizer.finalText);
    }

    // A replacement for a recogniser that died on the recording loads its model before it can work
    // on the audio (12 s seen on a slow machine): silent, but within the recogniser's own load
    // bound, so the stop waits on. Once it is in, silence counts again.
    void stopWaitsWhileAReplacementLoads_data()
    {
        QTest::addColumn<int>("loadFromMs"); // -1: loading already when the stop begins
        QTest::addColumn<int>("loadMs");
        QTest::addColumn<bool>("answers"); // once loaded, it works through to the final
        QTest::addColumn<int>("deadlineMs"); // -1: not quitting
        QTest::addColumn<QString>("finalText");
        QTest::addColumn<QString>("error");
        const QString told = u"Transcription failed: The speech recognizer stopped answering"_qs;
        QTest::newRow("loading at the stop for longer than the bound, then the final: not cut")
            << -1 << 2500 << true << -1 << u"send the report by friday"_qs << QString();
        QTest::newRow("loading from during the wait for longer than the bound, then the final: not cut")
            << 500 << 2500 << true << -1 << u"send the report by friday"_qs << QString();
        QTest::newRow("loaded, then silent: fails with the text so far")
            << -1 << 1500 << false << -1 << u"send the report"_qs << told;
        QTest::newRow("quitting while it loads: the text so far at the deadline, no error")
            << -1 << 5000 << true << 400 << u"send the report"_qs << QString();
    }
    void stopWaitsWhileAReplacementLoads()
    {
        QFETCH(int, loadFromMs);
        QFETCH(int, loadMs);
        QFETCH(bool, answers);
        QFETCH(int, deadlineMs);
        QFETCH(QString, finalText);
        QFETCH(QString, error);
        constexpr std::chrono::milliseconds bound { 1000 };
        FakeSpeechRecognizer recognizer;
        recognizer.hangs = true;
        FakeAudioInputService audio;
        AppleDictationEngine engine(&recognizer, &audio);
        engine.setStalledRecognizerTimeout(bound);
        const EngineReports reports(engine);
        const QStringList &finals = reports.finals;
        const QStringList &errors = reports.errors;
        QVERIFY(!QCoro::waitFor(engine.startRecording()));
        recognizer.sendResult(u"send the report"_qs, false);
        QObject scenario;
        if (loadFromMs < 0) {
            recognizer.setLoading(true);
        } else {
            QTimer::singleShot(loadFromMs, &scenario, [&recognizer] {
                recognizer.setLoading(true);
            });
        }
        QTimer::singleShot(std::max(loadFromMs, 0) + loadMs, &scenario, [&recognizer, answers] {
            recognizer.setLoading(false);
            if (answers) {
                // Its first report, then the final a moment later.
                Q_EMIT recognizer.audioTaken(recognizer.lastTask, 3200);
                QTimer::singleShot(300, &recognizer, [&recognizer] {
                    recognizer.answerEnd(u"send the report by friday"_qs);
                });
            }
        });
        if (deadlineMs >= 0) {
            engine.finishStopsBy(QDeadlineTimer(deadlineMs));
        }
        QCoro::waitFor(engine.stopRecording());
        QVERIFY(!finals.isEmpty());
        QCOMPARE(finals.constLast(), finalText);
        QCOMPARE(errors, error.isEmpty() ? QStringList() : QStringList { error });
        QVERIFY(!engine.isRecording());
    }

    // Every replacement hangs in its load (each stopped as it appears): the stop waits for one
    // replacement's load, not load after load. After it, silence counts again, the next
    // replacement's load too: the text so far lands, with how much of the recording is missing.
    void stopWaitsForOneReplacementsLoad_data()
    {
        QTest::addColumn<int>("nextLoadAfterMs"); // from the end of the first load
        QTest::newRow("next replacement loading at once") << 0;
        QTest::newRow("next replacement loading after a back-off wait") << 300;
    }
    void stopWaitsForOneReplacementsLoad()
    {
        QFETCH(int, nextLoadAfterMs);
        constexpr std::chrono::milliseconds bound { 1000 };
        FakeSpeechRecognizer recognizer;
        recognizer.hangs = true;
        FakeAudioInputService audio;
        // 4 s of speech, of which the recogniser got through 2.5 s before it stopped, and the
        // pause before the stop.
        audio.firstSamples = recorded(4, true) + recorded(1, false);
        AppleDictationEngine engine(&recognizer, &audio);
        engine.setStalledRecognizerTimeout(bound);
        const EngineReports reports(engine);
        QVERIFY(!QCoro::waitFor(engine.startRecording()));
        const quint64 task = recognizer.lastTask;
        Q_EMIT recognizer.audioTaken(task, 80000);
        recognizer.sendResult(u"send the report"_qs, false);
        QObject scenario;
        recognizer.setLoading(true);
        QTimer::singleShot(2 * bound, &scenario, [&] {
            recognizer.setLoading(false);
            QTimer::singleShot(nextLoadAfterMs, &scenario, [&] {
                recognizer.setLoading(true);
                // Ends at last, long after the stop gave up.
                QTimer::singleShot(20 * bound, &scenario, [&] {
                    recognizer.setLoading(false);
                });
            });
        });
        QCoro::waitFor(engine.stopRecording());
        QVERIFY2(recognizer.isLoadingFor(task), "the stop waited for the second replacement's load");
        QCOMPARE(reports.finals, QStringList { u"send the report"_qs });
        QCOMPARE(reports.errors,
            QStringList { u"Transcription failed: The speech recognizer stopped answering. The last 2 seconds of the "
                          u"recording are missing from the text."_qs });
        QVERIFY(recognizer.calls.contains(u"cancel"_qs));
    }

    // When the stop gives up, the user is told how much of what was said is missing: the sound
    // the recogniser did not reach, not the silence or the room's noise after the last word.
    void missingSecondsCountOnlySound_data()
    {
        QTest::addColumn<QByteArray>("audio");
        QTest::addColumn<double>("recognisedSeconds");
        QTest::addColumn<QString>("error");
        const QString told = u"Transcription failed: The speech recognizer stopped answering"_qs;
        QTest::newRow("speech, then trailing silence not recognised: nothing said missing")
            << recorded(2, true) + recorded(3, false) << 2.0 << told;
        QTest::newRow("speech not recognised: its seconds, not the silence after")
            << recorded(1, true) + recorded(2.5, true) + recorded(3, false) << 1.0
            << told + u". The last 3 seconds of the recording are missing from the text."_qs;
        QTest::newRow("under a second of speech not recognised")
            << recorded(1, true) + recorded(0.6, true) + recorded(2, false) << 1.0
            << told + u". The last second of the recording is missing from the text."_qs;
        QTest::newRow("a noisy room, trailing noise not recognised: nothing said missing")
            << recorded(0.5, false, 300) + recorded(2, true, 300) + recorded(3, false, 300) << 2.5 << told;
        QTest::newRow("a noisy room, speech not recognised: its seconds, not the noise after")
            << recorded(0.5, false, 300) + recorded(1, true, 300) + recorded(1.5, true, 300) + recorded(3, false, 300)
            << 1.5 << told + u". The last 2 seconds of the recording are missing from the text."_qs;
    }
    void missingSecondsCountOnlySound()
    {
        QFETCH(QByteArray, audio);
        QFETCH(double, recognisedSeconds);
        QFETCH(QString, error);
        FakeSpeechRecognizer recognizer;
        recognizer.hangs = true;
        FakeAudioInputService audioService;
        audioService.firstSamples = audio;
        AppleDictationEngine engine(&recognizer, &audioService);
        engine.setStalledRecognizerTimeout(std::chrono::milliseconds(200));
        const EngineReports reports(engine);
        QVERIFY(!QCoro::waitFor(engine.startRecording()));
        Q_EMIT recognizer.audioTaken(recognizer.lastTask, qint64(recognisedSeconds * bytesPerSecond));
        recognizer.sendResult(u"send the report"_qs, false);
        QCoro::waitFor(engine.stopRecording());
        QCOMPARE(reports.finals, QStringList { u"send the report"_qs });
        QCOMPARE(reports.errors, QStringList { error });
    }

    // The microphone opened at the press, before the recording starts: what it records meanwhile
    // reaches the recogniser first and once, or nobody when the recording does not happen.
    void captureOpenedAhead_data()
    {
        QTest::addColumn<QString>("meanwhile");
        QTest::addColumn<QByteArray>("heard");
        QTest::addColumn<int>("captures");
        QTest::newRow("records: what was held first, then the rest")
            << u"nothing"_qs << QByteArray("one two three") << 1;
        QTest::newRow("stopped before the start: what it held is kept, no more")
            << u"ended"_qs << QByteArray("one two ") << 1;
        QTest::newRow("closed: dropped unheard") << u"closed"_qs << QByteArray("three") << 2;
        QTest::newRow("failed to open: the start fails with its message, no second wait")
            << u"notOpened"_qs << QByteArray() << 1;
        QTest::newRow("failed while held: what it held, then a capture of the start's own")
            << u"failed"_qs << QByteArray("one two three") << 2;
        QTest::newRow("start refused: closed unheard") << u"refused"_qs << QByteArray() << 1;
    }
    void captureOpenedAhead()
    {
        QFETCH(QString, meanwhile);
        QFETCH(QByteArray, heard);
        QFETCH(int, captures);
        FakeSpeechRecognizer recognizer;
        FakeAudioInputService audio;
        AppleDictationEngine engine(&recognizer, &audio);
        if (meanwhile == u"notOpened") {
            audio.nextStartError = u"busy"_qs;
        }
        QCoro::waitFor(engine.openCapture());
        QCOMPARE(audio.inputs.size(), 1);
        QPointer<FakeAudioInput> held = audio.inputs[0];
        QCOMPARE(bool(held), meanwhile != u"notOpened");
        if (held) {
            QVERIFY(held->running);
            Q_EMIT held->samplesCaptured("one ");
            held->held = "two ";
        }
        if (meanwhile == u"ended") {
            engine.endHeldCapture();
            QVERIFY(!held->running);
        } else if (meanwhile == u"closed") {
            engine.closeCapture();
            QVERIFY(!held);
        } else if (meanwhile == u"failed") {
            Q_EMIT held->samplesCaptured(std::exchange(held->held, {}));
            held->fail(u"gone"_qs);
        } else if (meanwhile == u"refused") {
            recognizer.authorized = false;
        }
        const auto error = QCoro::waitFor(engine.startRecording());
        QCOMPARE(bool(error), meanwhile == u"refused" || meanwhile == u"notOpened");
        QCOMPARE(audio.inputs.size(), captures);
        if (meanwhile == u"notOpened") {
            QCOMPARE(error->errorDescription(), u"Audio engine error: Failed to start audio engine: busy"_qs);
        }
        if (error) {
            QVERIFY(!held);
            QVERIFY(recognizer.heard.isEmpty());
            return;
        }
        FakeAudioInput *live = audio.inputs.constLast();
        QVERIFY(live);
        if (meanwhile == u"nothing") {
            QCOMPARE(live, held.data());
            Q_EMIT live->samplesCaptured(std::exchange(live->held, {}));
        }
        if (live->running) {
            Q_EMIT live->samplesCaptured("three");
        }
        QCOMPARE(recognizer.heard, heard);
        QCoro::waitFor(engine.stopRecording());
        QCOMPARE(recognizer.heard, heard);
    }

    // A capture closed while the audio server has not opened it yet is stopped at once, not once
    // the server answers: what the server then opened would record for nobody.
    void captureClosedWhileItOpensStopsAtOnce()
    {
        FakeSpeechRecognizer recognizer;
        FakeAudioInputService audio;
        audio.holdStarts = true;
        AppleDictationEngine engine(&recognizer, &audio);
        QCoro::Task<> opening = engine.openCapture();
        QCOMPARE(audio.inputs.size(), 1);
        QPointer<FakeAudioInput> capture = audio.inputs[0];
        QVERIFY(capture->opening);
        engine.closeCapture();
        QVERIFY(!capture->opening);
        QTRY_VERIFY(!capture);
        QCoro::waitFor(std::move(opening));
        QVERIFY(!engine.hasOpenCapture());
        // The next recording opens its own.
        audio.holdStarts = false;
        QVERIFY(!QCoro::waitFor(engine.startRecording()));
        QCOMPARE(audio.inputs.size(), 2);
        QVERIFY(audio.inputs[1]->running);
    }

    void emptyRecordingGivesNoFinalText()
    {
        FakeSpeechRecognizer recognizer;
        FakeAudioInputService audio;
        AppleDictationEngine engine(&recognizer, &audio);
        int calls = 0;
        connect(&engine, &DictationEngine::finalText, this, [&](const QString &) {
            ++calls;
        });
        QCoro::waitFor(engine.stopRecording()); // idle: nothing
        QVERIFY(!QCoro::waitFor(engine.startRecording()));
        QCoro::waitFor(engine.stopRecording());
        QCOMPARE(calls, 0);
        QCOMPARE(recognizer.calls, (QStringList { u"authorize"_qs, u"start"_qs, u"end"_qs }));
    }
};

QTEST_GUILESS_MAIN(TestAppleDictationEngine)
#include "tst_appledictationengine.moc"
