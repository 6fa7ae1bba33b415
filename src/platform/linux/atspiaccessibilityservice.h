#pragma once

#include "accessibilityservice.h"
#include "atspiconnection.h"

#include <atomic>
#include <memory>

class QThreadPool;
class XcbConnection;

// AT-SPI2 over QtDBus (AtspiConnection). Every call is a round trip to another application, so
// each request runs on a pool thread of its own: a hung application holds only its own request,
// and the GUI thread only awaits answers. Trust = the accessibility bus is enabled and XTest is
// present.
class AtspiAccessibilityService : public AccessibilityService
{
    Q_OBJECT
public:
    // How long quitting waits for requests still talking to other applications.
    static constexpr int shutDownWaitMs = 1000;

    explicit AtspiAccessibilityService(QObject *parent = nullptr);
    ~AtspiAccessibilityService() override;

    // Nothing reaches the bus afterwards; returns within shutDownWaitMs, leaving a request that
    // still waits on a hung application behind. Safe to call twice.
    void shutDown();

    QCoro::Task<bool> isProcessTrusted() override;
    QCoro::Task<std::optional<Distrust>> whyNotTrusted() override;
    QCoro::Task<bool> requestTrust() override;
    QCoro::Task<bool> withFocusedElement(
        qint64 processIdentifier, std::shared_ptr<FocusedElementRequest> request, FocusedElementWork work) override;

    // Makes the calls it picks fail at once, as calls that timed out do, in the requests that
    // begin afterwards; for tests.
    void setCallFailureForTests(AtspiConnection::CallFailure failure);

    // What requests learned about the applications on the bus, by bus name.
    struct SearchCache;

private:
    bool hasXTest() const;

    std::unique_ptr<XcbConnection> m_x;
    // Owned; left behind (never destroyed) when a request still runs at shutDown, since
    // destroying a pool waits for its threads.
    QThreadPool *m_pool;
    std::shared_ptr<std::atomic<bool>> m_stopping;
    std::shared_ptr<SearchCache> m_cache;
    std::shared_ptr<const AtspiConnection::CallFailure> m_callFailure;
};
