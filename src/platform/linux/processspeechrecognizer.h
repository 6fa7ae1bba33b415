#pragma once

#include "platform/speechrecognizer.h"
#include "processframes.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QLocale>
#include <QPointer>
#include <QProcess>
#include <QTimer>
#include <chrono>
#include <optional>
#include <vector>

// The speech recogniser in a process of its own (the tavlen binary in its recogniser mode,
// SpeechRecognizerHost), so that a failed check inside the speech library ends that process and
// not Tavlen. The process is started and its model loaded once and kept for later dictations.
// Each task's audio since the last pause is kept here until its end, with the text the recogniser
// settled at pauses; when the process dies or hangs during a task, a new one is started and given
// that audio again, and the task goes on. A process that dies again before it got past the point
// where the last one died fails the task (errorOccurred); one that dies before it worked on any of
// the audio it was given (while it loads, or as soon as its model is in), or is killed from outside
// (SIGKILL not sent by Tavlen: the out-of-memory killer, a user; the speech library's own failed
// check aborts), did not die of it and is only started again. A process that keeps ending before
// it has stayed up is started again after growing delays.
class ProcessSpeechRecognizer : public SpeechRecognizer
{
    Q_OBJECT
public:
    // The hidden command-line mode of the tavlen binary that hosts the recogniser.
    static inline const QString flag = QStringLiteral("--speech-recognizer");
    // Audio given again in pieces of this many bytes (30 s).
    static constexpr qsizetype replayChunkBytes = 30 * 16000 * 2;

    struct Options {
        QString program = QCoreApplication::applicationFilePath();
        QStringList arguments = { flag };
        // The hosted model's language.
        QLocale locale = QLocale(QLocale::English, QLocale::UnitedStates);
        // A process given work (audio, an end) that sends nothing for this long is hung. It
        // reports every 0.5 s of audio it works through, which takes 0.1-0.3 s with every core
        // busy (this build with its checks on), with gaps up to 1.6 s seen when it is not given
        // the processor; a false alarm costs a model load, so the bound leaves room beyond that.
        std::chrono::milliseconds progressBound = std::chrono::seconds(5);
        // The process's start and its model load: 0.3 s idle, up to 7 s seen with every core busy
        // (this build with its checks on). A load cut short starts again from nothing, so the
        // bound leaves room for a machine busier still.
        std::chrono::milliseconds loadBound = std::chrono::seconds(30);
        // A process that ends sooner than this after its start, or before its model was in, did
        // not stay up; one that gave a dictation its end did.
        std::chrono::milliseconds stableAfter = std::chrono::seconds(20);
        // The waits before starting a process again after the 1st, 2nd, ... death in a row of one
        // that did not stay up; the last one repeats.
        std::vector<std::chrono::milliseconds> restartDelays
            = { std::chrono::seconds(0), std::chrono::seconds(1), std::chrono::seconds(2), std::chrono::seconds(4),
                  std::chrono::seconds(8), std::chrono::seconds(16), std::chrono::seconds(30) };
    };

    explicit ProcessSpeechRecognizer(QObject *parent = nullptr);
    explicit ProcessSpeechRecognizer(Options options, QObject *parent = nullptr);
    ~ProcessSpeechRecognizer() override;

    // Also asks for the model again when it failed, without waiting for the next restart; answers
    // within the load bound.
    QCoro::Task<bool> authorize() override;
    bool supportsLocale(const QLocale &locale) const override;
    bool isAvailable() const override;
    QString unavailableReason() const override;

    quint64 startTask() override;
    void appendAudio(quint64 task, const QByteArray &pcm) override;
    void endAudio(quint64 task) override;
    void cancelTask(quint64 task) override;
    bool isLoadingFor(quint64 task) const override;

    // The running recogniser process's id, 0 when none runs.
    qint64 processId() const;
    // Bytes of audio kept for giving again to a new process: what the running task's audio holds
    // since its last pause.
    qsizetype keptAudioBytes() const;

Q_SIGNALS:
    void loadFinished(bool loaded);
    void processStarted();
    // A recogniser process ended other than by our closing it, or was ended as hung.
    void processDied();

private:
    enum class Load { none, loading, loaded, failed };
    // How a process came to its end.
    enum class End { byItself, hung, loadTooLong, foundStopped, unreadable, unwritable };
    struct Task {
        quint64 id = 0;
        // The samples a new process would be given: from where the text is settled (settledAt)
        // to the last one appended (at `received`). Positions count bytes of the task's audio.
        QByteArray audio;
        qint64 received = 0;
        bool ending = false;
        bool failed = false;
        int restarts = 0;
        qint64 diedAt = 0; // how far the last process that died had got
        qint64 diedOfItAt = 0; // the same, of those that may have died of the audio (not killed from outside)
        qint64 offset = 0; // where the audio given to the current process starts
        qint64 taken = 0; // how far the current process has got
        QString before; // the text recognised before offset
        QString settled; // the text settled up to settledAt
        qint64 settledAt = 0;
        QString shown; // the text last delivered
        bool finalDelivered = false;
    };

    void startProcess();
    void giveLiveTask();
    void restartLater();
    // The wait before the next start after the deaths in a row so far.
    std::chrono::milliseconds restartDelay() const;
    void send(quint8 kind, const QByteArray &payload = {});
    void writeNow();
    void sendForTask(quint8 kind, quint64 task, const QByteArray &rest = {});
    // Whether anything came.
    bool readFrames();
    void handle(const ProcessFrame &frame);
    void handleResult(quint64 task, const QString &text, bool isFinal);
    void handleEnded(quint64 task);
    bool hasWorkOutstanding() const;
    void watch(bool progressed);
    void hung();
    void failLoad(const QString &reason);
    // Every end Tavlen brings about itself goes through here, so that none passes for a kill from
    // outside.
    void endProcess(QProcess *process, End why);
    void processEnded(QProcess *process, End end = End::byItself);
    QString describeEnd(const QProcess &process, End end) const;
    void replay(bool killedFromOutside);
    void failLiveTask();
    void finishTask(quint64 task);
    void noteLoadingFor();

    Options m_options;
    QProcess *m_process = nullptr;
    ProcessFrameReader m_reader;
    bool m_writing = false; // inside writeNow()
    Load m_load = Load::none;
    bool m_available = false;
    QString m_unavailableReason;
    quint64 m_lastTask = 0;
    std::optional<Task> m_live;
    // Tasks ended but not yet answered that a newer task replaced, with the text recognised
    // before what their process was given; a death answers them.
    QHash<quint64, QString> m_endingEarlier;
    // Ends a process that has work and sends nothing, or does not load, within its bound.
    QTimer m_watchdog;
    QElapsedTimer m_startedAt;
    // The running process answered the end of a task: it has worked, and stayed up.
    bool m_gaveAnEnd = false;
    // Deaths in a row of processes that did not stay up.
    int m_quickDeaths = 0;
    QTimer m_restart;
    // The task isLoadingFor() was last reported true for, 0 for none.
    quint64 m_loadingFor = 0;
    // Why the running process was killed, when its end is collected later.
    std::optional<End> m_endingAs;
};
