/*
 * Keeps the preload flag in one atomic boolean that any thread may read or write, and mirrors it
 * into a GUI-thread singleton for views. setPreloadingWhisperModel stores the flag and, once the
 * singleton exists, queues publish on it. publish copies the flag and signals only when the copy
 * changed. runWhisperPreload awaits the engine's model load and then clears the flag.
 */
#include "whisperpreload.h"

#include "whisperdictationengine.h"

#include <QCoreApplication>
#include <QJSEngine>
#include <atomic>

namespace
{
std::atomic<bool> s_isPreloading = false;
std::atomic<WhisperPreload *> s_instance = nullptr;
}

WhisperPreload::WhisperPreload(QObject *parent) : QObject(parent)
{ }

WhisperPreload *WhisperPreload::shared()
{
    // Two callers racing here may each build an instance; compare_exchange_strong stores only the
    // first, and the loser deletes its own, so every caller returns the same object.
    if (!s_instance.load()) {
        auto *instance = new WhisperPreload(QCoreApplication::instance());
        WhisperPreload *expected = nullptr;
        if (!s_instance.compare_exchange_strong(expected, instance)) {
            delete instance;
        }
        // Seeds the published copy from the flag, because a set made before the instance existed
        // queued no publish.
        s_instance.load()->m_published = s_isPreloading.load();
    }
    return s_instance.load();
}

WhisperPreload *WhisperPreload::create(QQmlEngine *, QJSEngine *)
{
    WhisperPreload *instance = shared();
    // C++ ownership keeps the QML engine from deleting the shared object, whose parent is the
    // application object.
    QJSEngine::setObjectOwnership(instance, QJSEngine::CppOwnership);
    return instance;
}

bool WhisperPreload::isPreloadingWhisperModel() const
{
    return m_published;
}

void WhisperPreload::publish()
{
    const bool value = s_isPreloading.load();
    if (value != m_published) {
        m_published = value;
        Q_EMIT isPreloadingWhisperModelChanged();
    }
}

bool isPreloadingWhisperModel()
{
    return s_isPreloading.load();
}

void setPreloadingWhisperModel(bool preloading)
{
    s_isPreloading.store(preloading);
    if (WhisperPreload *instance = s_instance.load()) {
        // Queued, so publish runs on the instance's thread whichever thread set the flag; the
        // instance reads the flag again there rather than taking this value.
        QMetaObject::invokeMethod(instance, "publish", Qt::QueuedConnection);
    }
}

QCoro::Task<> runWhisperPreload(QPointer<WhisperDictationEngine> engine)
{
    if (!engine) {
        setPreloadingWhisperModel(false);
        co_return;
    }
    // A failed load is dropped: the manager then uses the system engine.
    co_await engine->loadModel();
    setPreloadingWhisperModel(false);
}
