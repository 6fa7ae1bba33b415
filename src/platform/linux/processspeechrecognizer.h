#pragma once

#include "platform/speechrecognizer.h"
#include "processframes.h"

#include <QCoreApplication>
#include <QLocale>
#include <QPointer>
#include <QProcess>
#include <QSet>
#include <optional>

// The speech recogniser in a process of its own (the tavlen binary in its recogniser mode,
// SpeechRecognizerHost), so that a failed check inside the speech library ends that process and
// not Tavlen. The process is started and its model loaded once and kept for later dictations.
// Each task's audio is kept here until its end; when the process dies during a task, a new one
// is started and given that audio again, and the task goes on. A process that dies again before
// it got past the audio it was given again fails the task (errorOccurred).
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
    };

    explicit ProcessSpeechRecognizer(QObject *parent = nullptr);
    explicit ProcessSpeechRecognizer(Options options, QObject *parent = nullptr);
    ~ProcessSpeechRecognizer() override;

    QCoro::Task<bool> authorize() override;
    bool supportsLocale(const QLocale &locale) const override;
    bool isAvailable() const override;

    quint64 startTask() override;
    void appendAudio(quint64 task, const QByteArray &pcm) override;
    void endAudio(quint64 task) override;
    void cancelTask(quint64 task) override;

    // The running recogniser process's id, 0 when none runs.
    qint64 processId() const;

Q_SIGNALS:
    void loadFinished(bool loaded);
    // A recogniser process ended other than by our closing it.
    void processDied();

private:
    enum class Load { none, loading, loaded, failed };
    struct Task {
        quint64 id = 0;
        QByteArray audio; // every sample appended since the start
        bool ending = false;
        bool failed = false;
        int restarts = 0;
        qint64 replayed = 0; // bytes given again to the current process
        qint64 taken = 0; // bytes the current process worked through
    };

    void startProcess();
    void send(quint8 kind, const QByteArray &payload = {});
    void writeNow();
    void sendForTask(quint8 kind, quint64 task, const QByteArray &rest = {});
    void readFrames();
    void handle(const ProcessFrame &frame);
    void processEnded(QProcess *process);
    void replay();
    void finishTask(quint64 task);

    Options m_options;
    QProcess *m_process = nullptr;
    ProcessFrameReader m_reader;
    bool m_writing = false; // inside writeNow()
    Load m_load = Load::none;
    bool m_available = false;
    quint64 m_lastTask = 0;
    std::optional<Task> m_live;
    // Tasks ended but not yet answered that a newer task replaced; a death answers them.
    QSet<quint64> m_endingEarlier;
};
