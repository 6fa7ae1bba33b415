#pragma once

#include "dictationerror.h"

#include <QObject>
#include <QString>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

// A speech recognition engine the engine manager can start, stop and swap. Callbacks are
// called on the GUI thread; calls of start and stop on one engine must not overlap.
class DictationEngine : public QObject
{
    Q_OBJECT
public:
    using TextCallback = std::function<void(const QString &)>;
    using ErrorCallback = std::function<void(const DictationError &)>;

    using QObject::QObject;

    // Returns once recording runs (no error) or with the reason it cannot.
    virtual QCoro::Task<std::optional<DictationError>> startRecording() = 0;
    // Ends capture; the last text goes out through onFinalText. Never fails.
    virtual QCoro::Task<> stopRecording() = 0;
    virtual bool isRecording() const = 0;
    virtual QString engineName() const = 0;

    TextCallback onPartialText() const
    {
        return m_onPartialText;
    }
    void setOnPartialText(TextCallback callback)
    {
        m_onPartialText = std::move(callback);
    }
    TextCallback onFinalText() const
    {
        return m_onFinalText;
    }
    void setOnFinalText(TextCallback callback)
    {
        m_onFinalText = std::move(callback);
    }
    ErrorCallback onError() const
    {
        return m_onError;
    }
    void setOnError(ErrorCallback callback)
    {
        m_onError = std::move(callback);
    }

protected:
    void callPartialText(const QString &text) const
    {
        // A copy: the callback may replace itself.
        if (const auto callback = m_onPartialText) {
            callback(text);
        }
    }
    void callFinalText(const QString &text) const
    {
        // A copy: the callback may replace itself.
        if (const auto callback = m_onFinalText) {
            callback(text);
        }
    }
    void callError(const DictationError &error) const
    {
        // A copy: the callback may replace itself.
        if (const auto callback = m_onError) {
            callback(error);
        }
    }

private:
    TextCallback m_onPartialText;
    TextCallback m_onFinalText;
    ErrorCallback m_onError;
};
