#pragma once

#include "platform/speechrecognizer.h"

#include <QList>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <qcoro/qcorosignal.h>

class FakeSpeechRecognizer : public SpeechRecognizer
{
    Q_OBJECT
public:
    using SpeechRecognizer::SpeechRecognizer;

    QCoro::Task<bool> authorize() override
    {
        calls << u"authorize"_qs;
        if (holdLoad) {
            // A model that is still loading: done when the test lets it.
            co_await qCoro(this, &FakeSpeechRecognizer::loadReleased);
        }
        loaded = authorized;
        co_return authorized;
    }
    void releaseLoad()
    {
        holdLoad = false;
        Q_EMIT loadReleased();
    }
    bool supportsLocale(const QLocale &locale) const override
    {
        return supportedLocales.contains(locale.name());
    }
    bool isAvailable() const override
    {
        return loaded && available;
    }
    QString unavailableReason() const override
    {
        return isAvailable() ? QString() : unavailableText;
    }
    quint64 startTask() override
    {
        calls << u"start"_qs;
        if (!canStart) {
            return 0;
        }
        openTasks.insert(++lastTask);
        heard.clear();
        return lastTask;
    }
    void appendAudio(quint64 task, const QByteArray &pcm) override
    {
        if (task == lastTask) {
            audioBytes += pcm.size();
            heard += pcm;
        }
    }
    // Audio that holds text (tests send UTF-8 as "samples") is the final when none is set.
    QString textOfAudio() const
    {
        return heard.isEmpty() || heard.contains('\0') ? QString() : QString::fromUtf8(heard);
    }
    void endAudio(quint64 task) override
    {
        calls << u"end"_qs;
        if (progressEveryMs > 0) {
            // Still working through the audio: it says how far it got until it ends or hangs.
            delete m_worker;
            m_worker = new QTimer(this);
            connect(m_worker, &QTimer::timeout, this, [this, task] {
                Q_EMIT audioTaken(task, audioBytes + ++progressReports * 3200);
            });
            m_worker->start(progressEveryMs);
        }
        if (hangs) {
            return;
        }
        // Like the real recogniser: the final comes later, from another thread's queue.
        QTimer::singleShot(finalDelayMs, this,
            [this, task, text = task == lastTask ? (finalText.isEmpty() ? textOfAudio() : finalText) : QString()] {
                delete m_worker;
                if (!errorAtEnd.isEmpty()) {
                    Q_EMIT errorOccurred(task, errorAtEnd);
                } else if (!text.isEmpty()) {
                    Q_EMIT resultReady(task, text, true);
                }
                Q_EMIT taskEnded(task);
            });
    }
    void cancelTask(quint64 task) override
    {
        calls << u"cancel"_qs;
        openTasks.remove(task);
        delete m_worker;
    }
    bool isLoadingFor(quint64 task) const override
    {
        return task && task == loadingFor;
    }

Q_SIGNALS:
    void loadReleased();

public:
    void sendResult(const QString &text, bool isFinal)
    {
        Q_EMIT resultReady(lastTask, text, isFinal);
    }
    void sendError(const QString &message)
    {
        Q_EMIT errorOccurred(lastTask, message);
    }
    // Stops reporting progress, as a recogniser that hangs after having worked for a while.
    void stopWorking()
    {
        delete m_worker;
    }
    // The end of the current task answered late (after `hangs`): its final text, then the end.
    void answerEnd(const QString &text)
    {
        Q_EMIT resultReady(lastTask, text, true);
        Q_EMIT taskEnded(lastTask);
    }
    // A replacement loads its model for the current task (silent meanwhile), or is done loading.
    void setLoading(bool loading)
    {
        const quint64 task = loading ? lastTask : std::exchange(loadingFor, 0);
        loadingFor = loading ? lastTask : 0;
        if (task) {
            Q_EMIT loadingForChanged(task, loading);
        }
    }

    bool authorized = true;
    bool holdLoad = false; // authorize() waits for releaseLoad()
    bool available = true;
    QString unavailableText;
    bool canStart = true;
    bool loaded = false;
    QStringList supportedLocales { u"en_US"_qs };
    QString finalText; // delivered as final when the audio ends
    int finalDelayMs = 0; // a recogniser still working through queued audio
    int progressEveryMs = 0; // meanwhile, it reports audio taken this often
    int progressReports = 0;
    bool hangs = false; // the end of the audio is never answered (a stopped or spinning recogniser)
    QString errorAtEnd; // it gives up on the task at its end: this error, then the end
    QStringList calls;
    quint64 lastTask = 0;
    quint64 loadingFor = 0; // the task a replacement loads for
    QSet<quint64> openTasks; // started and not cancelled
    qint64 audioBytes = 0;
    QByteArray heard; // the current task's audio

private:
    QPointer<QTimer> m_worker; // reports progress after the end of the audio
};
