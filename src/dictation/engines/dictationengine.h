#pragma once

#include "dictationerror.h"

#include <QDeadlineTimer>
#include <QObject>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

// A speech recognition engine the engine manager can start, stop and swap. It reports through
// its signals on the GUI thread, so a late report reaches a live receiver or none; calls of
// start and stop on one engine must not overlap.
class DictationEngine : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // Returns once recording runs (no error) or with the reason it cannot.
    virtual QCoro::Task<std::optional<DictationError>> startRecording() = 0;
    // Ends capture; the last text goes out through finalText before it returns. Never fails.
    virtual QCoro::Task<> stopRecording() = 0;
    virtual bool isRecording() const = 0;
    virtual QString engineName() const = 0;
    // Quitting: a stop, running or to come, hands over its last text by `deadline` at the
    // latest, so that it is inserted before the process ends. For engines whose stop may wait.
    virtual void finishStopsBy(QDeadlineTimer deadline)
    {
        Q_UNUSED(deadline)
    }

Q_SIGNALS:
    // Every interim text of the running recording.
    void partialText(const QString &text);
    // The final text of the recording.
    void finalText(const QString &text);
    // An error while recording runs; the recording goes on until it is stopped.
    void errorOccurred(const DictationError &error);
};
