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

private:
    struct Services;
    void startUp();
    void createSharedServices();

    std::unique_ptr<Services> m_services;
};
