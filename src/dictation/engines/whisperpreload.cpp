/*
 * Keeps the preload flag. setRunning stores it atomically from any thread and queues publish on
 * this object's thread, which copies it into m_published and signals only on a change.
 */
#include "whisperpreload.h"

#include "whisperdictationengine.h"

WhisperPreload::WhisperPreload(QObject *parent) : QObject(parent)
{ }

WhisperPreload::~WhisperPreload()
{
    releaseShared(this);
}

bool WhisperPreload::isPreloadingWhisperModel() const
{
    return m_published;
}

bool WhisperPreload::isRunning() const
{
    return m_running.load();
}

void WhisperPreload::setRunning(bool running)
{
    m_running.store(running);
    // Queued, so the signal fires on the object's thread. publish reads the latest value, so true
    // then false before the loop runs emits nothing.
    QMetaObject::invokeMethod(this, &WhisperPreload::publish, Qt::QueuedConnection);
}

void WhisperPreload::publish()
{
    const bool value = m_running.load();
    if (value != m_published) {
        m_published = value;
        Q_EMIT isPreloadingWhisperModelChanged();
    }
}

QCoro::Task<> WhisperPreload::run(QPointer<WhisperDictationEngine> engine)
{
    QPointer<WhisperPreload> self(this);
    if (!engine) {
        setRunning(false);
        co_return;
    }
    setRunning(true);
    // A failed load is dropped: the manager then uses the system engine.
    co_await engine->loadModel();
    // If this object was destroyed during the load, the flag is left alone.
    if (self) {
        setRunning(false);
    }
}
