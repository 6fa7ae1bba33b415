#pragma once

#include <QByteArray>
#include <QLocale>
#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

// A streaming speech recogniser. Audio is 16 kHz mono signed 16-bit little-endian; every
// recognition task has its own id, and results of a cancelled task are never delivered.
// Signals arrive on the thread that owns the recogniser.
class SpeechRecognizer : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // The "authorisation" of speech recognition here: the model loads. Loads once, off the
    // calling thread; later calls return the stored answer.
    virtual QCoro::Task<bool> authorize() = 0;
    virtual bool supportsLocale(const QLocale &locale) const = 0;
    // The model is loaded and recognition can run.
    virtual bool isAvailable() const = 0;
    // Why recognition cannot run, in words for the user: empty while it can, and before the first
    // load was asked for.
    virtual QString unavailableReason() const
    {
        return {};
    }

    // Starts a task (ending any earlier one); 0 when none can be made.
    virtual quint64 startTask() = 0;
    virtual void appendAudio(quint64 task, const QByteArray &pcm) = 0;
    // No more audio: the task takes every sample appended before, delivers its final result
    // (if it recognised anything), then taskEnded.
    virtual void endAudio(quint64 task) = 0;
    virtual void cancelTask(quint64 task) = 0;
    // The task waits on a model load (a recogniser started again for it after the last one died
    // on it): no progress can come meanwhile, and the recogniser bounds that load itself.
    virtual bool isLoadingFor(quint64 task) const
    {
        Q_UNUSED(task)
        return false;
    }

Q_SIGNALS:
    void resultReady(quint64 task, const QString &text, bool isFinal);
    void errorOccurred(quint64 task, const QString &message);
    // After endAudio: the final result, if any, has been delivered. Also for a task that was
    // cancelled or ended already, so a waiter never hangs.
    void taskEnded(quint64 task);
    // How many bytes of a task's audio the recogniser has worked through so far: a recogniser
    // in another process that dies is given again only what it had not got past.
    void audioTaken(quint64 task, qint64 bytes);
    // The task's text up to this byte of its audio is settled (it ended at a pause and no longer
    // changes). Only from recognisers that end utterances at pauses.
    void textSettled(quint64 task, qint64 bytes, const QString &text);
    // isLoadingFor(task) changed. A load that ends is reported before the next one for the task
    // begins, so that a waiter can tell one load from the next.
    void loadingForChanged(quint64 task, bool loading);
};
