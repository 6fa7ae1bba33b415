#pragma once

#include "accessibilityservice.h"

#include <QThread>
#include <memory>

class XcbConnection;

// AT-SPI2 through libatspi. Every libatspi call is a synchronous D-Bus round trip to another
// application, so libatspi lives on a thread of its own: its connection is served by that
// thread's GLib context, and the GUI thread only awaits answers. Trust = the accessibility bus
// is enabled and XTest is present.
class AtspiAccessibilityService : public AccessibilityService
{
    Q_OBJECT
public:
    explicit AtspiAccessibilityService(QObject *parent = nullptr);
    ~AtspiAccessibilityService() override;

    // Stops the AT-SPI thread; nothing reaches the bus afterwards. Safe to call twice.
    void shutDown();

    QCoro::Task<bool> isProcessTrusted() override;
    QCoro::Task<std::optional<Distrust>> whyNotTrusted() override;
    QCoro::Task<bool> requestTrust() override;
    QCoro::Task<bool> withFocusedElement(
        qint64 processIdentifier, std::shared_ptr<FocusedElementRequest> request, FocusedElementWork work) override;

private:
    bool hasXTest() const;

    std::unique_ptr<XcbConnection> m_x;
    QThread m_busThread;
    QObject *m_busContext = nullptr; // lives on m_busThread
    std::shared_ptr<std::atomic<bool>> m_stopping;
};
