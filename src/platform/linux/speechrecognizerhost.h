#pragma once

#include "processframes.h"

#include <QHash>
#include <QList>
#include <QObject>

class QSocketNotifier;
class SpeechRecognizer;

// The recogniser process's side: runs a SpeechRecognizer for Tavlen, which speaks to it in
// frames over this process's standard input and output. Whatever happens inside the recogniser
// ends this process at worst, never Tavlen. Not tied to one recogniser.
class SpeechRecognizerHost : public QObject
{
    Q_OBJECT
public:
    SpeechRecognizerHost(SpeechRecognizer *recognizer, int inputFd, int outputFd, QObject *parent = nullptr);

Q_SIGNALS:
    // Tavlen closed the pipe (it quit or died) or spoke something else: the process ends.
    void finished();

private:
    void readInput();
    void handleNext();
    void handle(const ProcessFrame &frame);
    void send(quint8 kind, const QByteArray &payload);
    void sendForTask(quint8 kind, quint64 innerTask, const QByteArray &rest = {});
    void forget(quint64 innerTask);

    SpeechRecognizer *m_recognizer;
    int m_inputFd;
    int m_outputFd;
    QSocketNotifier *m_notifier;
    ProcessFrameReader m_reader;
    QList<ProcessFrame> m_pending;
    bool m_loading = false;
    // The recogniser's own task ids to Tavlen's.
    QHash<quint64, quint64> m_outerTask;
    QHash<quint64, quint64> m_innerTask;
    // By the recogniser's task: where in Tavlen's task's audio the audio given here starts.
    QHash<quint64, qint64> m_offset;
    // Test only: the process aborts, as the speech library's failed check does, once it has worked
    // through Tavlen's task m_abortTask up to byte m_abortAt of its audio (counted from the task's
    // start, also when given from a later point) (TAVLEN_TEST_RECOGNIZER_ABORT_AT, "TASK:BYTES").
    quint64 m_abortTask = 0;
    qint64 m_abortAt = 0;
};
