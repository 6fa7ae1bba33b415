#include "tavlenapp.h"

#include "dependencycontainer.h"
#include "dictation/overlay/overlaymanager.h"
#include "dictation/session/audiomanager.h"
#include "rootviewmodel.h"
#include "singleinstance.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QSettings>
#include <QThreadPool>
#include <QTimer>
#include <malloc.h>

Q_LOGGING_CATEGORY(lcStartTiming, "tavlen.app.startup")

TavlenApp::TavlenApp(const PlatformBackends &backends, QObject *parent)
    : QObject(parent), m_services(std::make_unique<DefaultDependencyContainer>(backends))
{
    qCDebug(lcStartTiming) << "timing: services made";
    // Every quit request (Ctrl+Q, SIGTERM, SIGINT) reaches the application as a Quit event.
    QCoreApplication::instance()->installEventFilter(this);
}

TavlenApp::~TavlenApp()
{
    // The views first: they read the services.
    m_engine.reset();
    // Context detections run on the global pool with the detector and the frontmost-application
    // service; they end (within the 2 s address time-out) before those go.
    QThreadPool::globalInstance()->waitForDone();
}

namespace
{
void showWindows(QQmlApplicationEngine &engine)
{
    for (QObject *object : engine.rootObjects()) {
        if (auto *window = qobject_cast<QQuickWindow *>(object)) {
            window->show();
            window->raise();
            window->requestActivate();
        }
    }
}
}

bool TavlenApp::showMainWindow(SingleInstance &instance)
{
    m_engine = std::make_unique<QQmlApplicationEngine>();
    QQmlApplicationEngine &engine = *m_engine;
    engine.addImportPath(u"qrc:/qt/qml"_qs);
    // Closing the window only hides it (dictation goes on); a later start shows it again.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    connect(&instance, &SingleInstance::activationRequested, &engine, [&engine] {
        showWindows(engine);
    });
    engine.setInitialProperties({ { u"rootModel"_qs, QVariant::fromValue(m_services->rootViewModel()) } });
    engine.load(QUrl(u"qrc:/qt/qml/Tavlen/App/Main.qml"_qs));
    if (engine.rootObjects().isEmpty()) {
        return false;
    }
    qCDebug(lcStartTiming) << "timing: main window loaded";
    for (QObject *root : engine.rootObjects()) {
        if (auto *window = qobject_cast<QQuickWindow *>(root)) {
            // A closed window keeps neither its scene graph nor its graphics context: only the
            // overlay draws while Tavlen waits for the shortcut.
            window->setPersistentGraphics(false);
            window->setPersistentSceneGraph(false);
            connect(window, &QWindow::visibleChanged, this, [this, window](bool visible) {
                if (!visible) {
                    releaseClosedWindow(window);
                }
            });
            // Making the overlay and its first frame (its view, graphics context and shaders)
            // holds the GUI thread for over 100 ms: after the main window's first frame rather
            // than before it, and still ahead of the first dictation.
            connect(
                window, &QQuickWindow::frameSwapped, m_services->overlayManager(),
                [overlay = m_services->overlayManager()] {
                    qCDebug(lcStartTiming) << "timing: main window's first frame";
                    overlay->warmUp();
                },
                Qt::ConnectionType(Qt::QueuedConnection | Qt::SingleShotConnection));
        }
    }
    return true;
}

bool TavlenApp::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::Quit || watched != QCoreApplication::instance() || m_quitting == Quitting::now) {
        return QObject::eventFilter(watched, event);
    }
    if (m_quitting == Quitting::afterSessions) {
        return true; // already on its way out
    }
    AudioManager *audio = m_services->audioManager();
    if (!audio || audio->processingCount() == 0) {
        m_quitting = Quitting::now;
        return QObject::eventFilter(watched, event);
    }
    // A dictation still being rewritten would be lost with the process (on X11 even the
    // clipboard goes with it): the quit waits, without blocking, until each is inserted.
    m_quitting = Quitting::afterSessions;
    audio->finishProcessingForQuit();
    connect(audio, &AudioManager::sessionFinished, this, [this, audio] {
        if (audio->processingCount() == 0) {
            quitNow();
        }
    });
    QTimer::singleShot(quitLimitMs, this, &TavlenApp::quitNow);
    return true;
}

void TavlenApp::quitNow()
{
    if (m_quitting == Quitting::now) {
        return;
    }
    m_quitting = Quitting::now;
    // Not from inside the finishing session's signal.
    QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
}

void TavlenApp::releaseClosedWindow(QQuickWindow *window)
{
    // The pages go with deferred deletes and the JavaScript heap's next collection; once both
    // ran, hand the freed heap back to the system.
    QTimer::singleShot(1000, window, [this, window] {
        if (window->isVisible()) {
            return;
        }
        m_engine->collectGarbage();
        QTimer::singleShot(0, window, [window] {
            if (!window->isVisible()) {
                malloc_trim(0);
            }
        });
    });
}
