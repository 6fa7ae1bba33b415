#pragma once

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>

class QQmlEngine;
class QJSEngine;
class WhisperDictationEngine;

// Whether the start-up preload of the Whisper model runs. The flag itself is one atomic
// boolean, read from any thread; this object republishes it for views on the GUI thread.
class WhisperPreload : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool isPreloadingWhisperModel READ isPreloadingWhisperModel NOTIFY isPreloadingWhisperModelChanged FINAL)

public:
    // Made on first use; call it first on the GUI thread.
    static WhisperPreload *shared();
    static WhisperPreload *create(QQmlEngine *, QJSEngine *);

    bool isPreloadingWhisperModel() const;

Q_SIGNALS:
    void isPreloadingWhisperModelChanged();

private:
    // Not default-constructible: Qt 6.4 builds a singleton through its constructor whenever it
    // can, which would give QML an instance of its own that never hears of the preload.
    explicit WhisperPreload(QObject *parent);
    Q_INVOKABLE void publish();

    bool m_published = false;
};

// The global flag: false at launch, set by start-up just before the preload task starts.
bool isPreloadingWhisperModel();
// Safe from any thread.
void setPreloadingWhisperModel(bool preloading);

// The preload task's body: loads the model into the engine made in advance, then clears the flag.
QCoro::Task<> runWhisperPreload(QPointer<WhisperDictationEngine> engine);
