#include "tavlenapp.h"

#include "dependencycontainer.h"
#include "dictation/insertion/accessibilitymanager.h"
#include "dictation/overlay/overlaymanager.h"
#include "dictation/session/audiomanager.h"
#include "rootviewmodel.h"
#include "singleinstance.h"
#include "text/servicemanager.h"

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

// A dictation still in the recogniser at the quit has its text by the first of these waits, is
// inserted as dictated by the second, and pasted by the third; the paste's wait and the
// hand-over of the clipboard to a manager after it end before the quit's bound, with time left
// for the paste to report its outcome.
static_assert(AudioManager::quitRecognizerWaitMs < AudioManager::quitRewriteWaitMs);
static_assert(std::chrono::milliseconds(AudioManager::quitRewriteWaitMs) < AccessibilityManager::quitPasteWait);
static_assert(AccessibilityManager::quitPasteWait + AccessibilityManager::quitHandOverWait
    <= std::chrono::milliseconds(TavlenApp::quitLimitMs - 200));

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

DefaultDependencyContainer *TavlenApp::services() const
{
    return m_services.get();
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
    if (!hasWorkToFinish()) {
        m_quitting = Quitting::now;
        return QObject::eventFilter(watched, event);
    }
    // A dictation still recorded or rewritten would be lost with the process, and a paste in
    // progress would take the user's clipboard with it (on X11 the clipboard goes with its
    // owner): the quit waits, without blocking, until each is done.
    m_quitting = Quitting::afterSessions;
    if (ServiceManager *services = m_services->serviceManager()) {
        connect(services, &ServiceManager::isPastingChanged, this, &TavlenApp::quitWhenFinished);
    }
    if (AccessibilityManager *insertion = m_services->accessibility()) {
        insertion->finishPastesForQuit();
    }
    if (AudioManager *audio = m_services->audioManager()) {
        connect(audio, &AudioManager::unfinishedCountChanged, this, &TavlenApp::quitWhenFinished);
        audio->finishProcessingForQuit();
    }
    // The stop may have finished everything already.
    quitWhenFinished();
    // Precise: a coarse timer of this length may fire 125 ms early, cutting the hand-over short.
    QTimer::singleShot(quitLimitMs, Qt::PreciseTimer, this, &TavlenApp::quitNow);
    return true;
}

bool TavlenApp::hasWorkToFinish() const
{
    const AudioManager *audio = m_services->audioManager();
    const ServiceManager *services = m_services->serviceManager();
    return (audio && audio->unfinishedCount() > 0) || (services && services->isPasting());
}

void TavlenApp::quitWhenFinished()
{
    if (!hasWorkToFinish()) {
        quitNow();
    }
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
