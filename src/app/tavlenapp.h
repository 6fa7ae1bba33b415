#pragma once

#include "platformbackends.h"

#include <QObject>
#include <memory>

class DefaultDependencyContainer;
class QQmlApplicationEngine;
class QQuickWindow;
class SingleInstance;

// The application: builds the services over the platform's backends and shows the one main
// window. Lives on the GUI thread for the whole run.
class TavlenApp : public QObject
{
    Q_OBJECT

public:
    // The backends must outlive the application.
    explicit TavlenApp(const PlatformBackends &backends, QObject *parent = nullptr);
    ~TavlenApp() override;

    // Loads the main window; false when it could not be built.
    bool showMainWindow(SingleInstance &instance);
    DefaultDependencyContainer *services() const;

    // How long a quit (Ctrl+Q, a logout's SIGTERM) waits at most for dictations and pastes.
    static constexpr int quitLimitMs = 3500;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    enum class Quitting { no, afterSessions, now };
    // Dictations not yet inserted, or a rewritten selection being pasted.
    bool hasWorkToFinish() const;
    void quitWhenFinished();
    void quitNow();

    // Once the main window is closed, returns the memory its pages held.
    void releaseClosedWindow(QQuickWindow *window);

    std::unique_ptr<DefaultDependencyContainer> m_services;
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    Quitting m_quitting = Quitting::no;
};
