#pragma once

#include "platform/speechrecognizer.h"

#include <QList>
#include <QSet>

class FakeSpeechRecognizer : public SpeechRecognizer
{
    Q_OBJECT
public:
    using SpeechRecognizer::SpeechRecognizer;

    QCoro::Task<bool> authorize() override
    {
        calls << u"authorize"_qs;
        loaded = authorized;
        co_return authorized;
    }
    bool supportsLocale(const QLocale &locale) const override
    {
        return supportedLocales.contains(locale.name());
    }
    bool isAvailable() const override
    {
        return loaded && available;
    }
    quint64 startTask() override
    {
        calls << u"start"_qs;
        if (!canStart) {
            return 0;
        }
        openTasks.insert(++lastTask);
        return lastTask;
    }
    void appendAudio(quint64 task, const QByteArray &pcm) override
    {
        if (task == lastTask) {
            audioBytes += pcm.size();
        }
    }
    void endAudio(quint64 task) override
    {
        calls << u"end"_qs;
        if (task == lastTask && !finalText.isEmpty()) {
            Q_EMIT resultReady(task, finalText, true);
        }
    }
    void cancelTask(quint64 task) override
    {
        calls << u"cancel"_qs;
        openTasks.remove(task);
    }

    void sendResult(const QString &text, bool isFinal)
    {
        Q_EMIT resultReady(lastTask, text, isFinal);
    }
    void sendError(const QString &message)
    {
        Q_EMIT errorOccurred(lastTask, message);
    }

    bool authorized = true;
    bool available = true;
    bool canStart = true;
    bool loaded = false;
    QStringList supportedLocales { u"en_US"_qs };
    QString finalText; // delivered as final when the audio ends
    QStringList calls;
    quint64 lastTask = 0;
    QSet<quint64> openTasks; // started and not cancelled
    qint64 audioBytes = 0;
};
