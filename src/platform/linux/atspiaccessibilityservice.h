#pragma once

#include "accessibilityservice.h"

#include <memory>

class XcbConnection;

// AT-SPI2 through libatspi on the GUI thread (Qt's GLib event dispatcher serves libatspi's
// D-Bus connection). Trust = the accessibility bus is enabled and XTest is present.
class AtspiAccessibilityService : public AccessibilityService
{
    Q_OBJECT
public:
    explicit AtspiAccessibilityService(QObject *parent = nullptr);
    ~AtspiAccessibilityService() override;

    QCoro::Task<bool> isProcessTrusted() override;
    QCoro::Task<bool> requestTrust() override;
    std::unique_ptr<AccessibleElement> focusedElement(qint64 processIdentifier) override;

private:
    bool hasXTest() const;
    bool ensureInitialised();

    std::unique_ptr<XcbConnection> m_x;
    bool m_initialised = false;
};
