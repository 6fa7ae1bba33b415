#pragma once

#include <QtQml/QJSEngine>
#include <atomic>

class QQmlEngine;

// The process-wide instance of a shared service T (CRTP: `class T : public QObject, public
// SharedInstance<T>`): T::shared(), T::setShared() and, for a QML singleton, T::create() as its
// factory. The pointer is an inline static member: every library and QML plugin is linked
// statically into one binary, so the linker keeps a single pointer per T. It is atomic because
// some services are read from worker threads.
template<typename T> class SharedInstance
{
public:
    static T *shared()
    {
        return s_instance.load();
    }

    static void setShared(T *instance)
    {
        s_instance.store(instance);
    }

    // The engine gets the composition root's instance and must never delete it.
    static T *create(QQmlEngine *, QJSEngine *)
    {
        T *instance = shared();
        QJSEngine::setObjectOwnership(instance, QJSEngine::CppOwnership);
        return instance;
    }

protected:
    SharedInstance() = default;
    ~SharedInstance() = default;

    // For a destructor: forgets the shared instance when it is `instance`, so shared() never
    // hands out a deleted object.
    static void releaseShared(T *instance)
    {
        s_instance.compare_exchange_strong(instance, nullptr);
    }

private:
    inline static std::atomic<T *> s_instance = nullptr;
};
