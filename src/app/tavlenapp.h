#pragma once

#include <QObject>
#include <QPointer>
#include <memory>

class QQmlApplicationEngine;
class QQuickWindow;
class SingleInstance;

// The application: creates the shared services with their Linux backends in start-up order,
// runs the start-up, and shows the one main window. Lives on the GUI thread for the whole run.
class TavlenApp : public QObject
{
    Q_OBJECT

public:
    explicit TavlenApp(QObject *parent = nullptr);
    ~TavlenApp() override;

    // Loads the main window; false when it could not be built.
    bool showMainWindow(SingleInstance &instance);
    // Sends queued analytics and stores what remains; call before the event loop ends.
    void flush();

    // How long a quit (Ctrl+Q, a logout's SIGTERM) waits at most for dictations still processing.
    static constexpr int quitLimitMs = 2500;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    enum class Quitting { no, afterSessions, now };
    void quitNow();

    struct Services;
    void startUp();
    void createSharedServices();
    // Once the main window is closed, returns the memory its pages held.
    void releaseClosedWindow(QQuickWindow *window);

    std::unique_ptr<Services> m_services;
    Quitting m_quitting = Quitting::no;
};
