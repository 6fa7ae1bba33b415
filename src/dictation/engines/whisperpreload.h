#pragma once

#include "core/sharedinstance.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>
#include <atomic>
#include <qcoro/qcorotask.h>

class WhisperDictationEngine;

// Whether the start-up preload of the Whisper model runs: false at launch, set while the
// preload task loads the model. The flag is one atomic boolean, read from any thread; the
// property republishes it for views on the GUI thread.
class WhisperPreload : public QObject, public SharedInstance<WhisperPreload>
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool isPreloadingWhisperModel READ isPreloadingWhisperModel NOTIFY isPreloadingWhisperModelChanged FINAL)

public:
    // Not default-constructible: Qt 6.4 builds a singleton through its constructor whenever it
    // can, which would give QML an instance of its own that never hears of the preload.
    explicit WhisperPreload(QObject *parent);
    ~WhisperPreload() override;

    // The published value: GUI thread.
    bool isPreloadingWhisperModel() const;

    // The flag itself; safe from any thread.
    bool isRunning() const;
    void setRunning(bool running);

    // The preload task's body: sets the flag, loads the model into the engine made in advance,
    // then clears the flag.
    QCoro::Task<> run(QPointer<WhisperDictationEngine> engine);

Q_SIGNALS:
    void isPreloadingWhisperModelChanged();

private:
    void publish();

    std::atomic<bool> m_running = false;
    bool m_published = false;
};
