/*
 * Serves the rewrite request on D-Bus: EnhanceSelectedText checks the call, defers its reply and
 * starts runEnhancement, which finds the writing context on the thread pool, asks the text
 * processor for the rewrite, may paste the result over the selection, and then sends a reply or an
 * error reply. One request is active at a time: m_activeRequest holds its id, and after each await
 * the coroutine checks that id and a QPointer, so a request abandoned because its caller left the
 * bus, or a deleted manager, stops without touching anything. The overlay shows processing while a
 * request runs; a failure's warning is hidden by a single-shot timer only if the overlay still
 * shows it.
 */
#include "servicemanager.h"

#include "aiprocessingerror.h"
#include "core/settingsmanager.h"
#include "rewriteoverlay.h"
#include "selectionpaster.h"
#include "textprocessor.h"

#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QLoggingCategory>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>
#include <utility>

Q_LOGGING_CATEGORY(lcServices, "tavlen.text.services")

ServiceManager::ServiceManager(
    TextProcessor *processor, RewriteOverlay *overlay, ContextDetector detectContext, QObject *parent)
    : QObject(parent), m_processor(processor), m_overlay(overlay), m_detectContext(std::move(detectContext))
{
    // Each failure restarts the timer; its timeout hides the warning recorded in m_shownWarning.
    m_hideTimer.setSingleShot(true);
    m_hideTimer.setInterval(warningDuration);
    connect(&m_hideTimer, &QTimer::timeout, this, [this] {
        hideWarningShown(m_shownWarning);
    });
}

ServiceManager::~ServiceManager()
{
    // A deleted manager is never handed out as the shared one.
    releaseShared(this);
}

bool ServiceManager::registerOn(QDBusConnection bus)
{
    // Only scriptable slots become callable; false when the bus refuses the registration.
    return bus.registerObject(objectPath, interfaceName, this, QDBusConnection::ExportScriptableSlots);
}

void ServiceManager::setSelectionPaster(SelectionPaster *paster, FrontmostApplicationService *frontmost)
{
    m_paster = paster;
    m_frontmost = frontmost;
}

SettingsManager *ServiceManager::settingsManager() const
{
    return m_settingsManager;
}

void ServiceManager::setSettingsManager(SettingsManager *settings)
{
    m_settingsManager = settings;
}

bool ServiceManager::isProcessing() const
{
    return m_isProcessing;
}

bool ServiceManager::isPasting() const
{
    // A count rather than a flag: after an abandoned request a new one can start, and both can be
    // pasting at once.
    return m_pastes > 0;
}

QString ServiceManager::failureMessage(const std::exception_ptr &error)
{
    // Only a timeout and a rate limit get their own texts; every other code or exception type
    // falls through to the generic message.
    try {
        std::rethrow_exception(error);
    } catch (const AIProcessingError &processingError) {
        switch (processingError.code()) {
        case AIProcessingError::Code::networkTimeout:
            return u"Network timeout - Check connection"_qs;
        case AIProcessingError::Code::rateLimited:
            return u"Rate limited - Please try again"_qs;
        default:
            break;
        }
    } catch (...) { }
    return u"Enhancement failed"_qs;
}

QString ServiceManager::EnhanceSelectedText(const QString &text)
{
    // A direct call does no work and returns empty text.
    if (!calledFromDBus()) {
        return {};
    }
    // A second caller gets the busy error at once rather than waiting.
    if (m_isProcessing) {
        sendErrorReply(busyErrorName, busyText);
        return {};
    }
    // White space alone is content and goes to the backend unchanged.
    if (text.isEmpty()) {
        sendErrorReply(noTextErrorName, noTextText);
        return {};
    }
    // With a delayed reply the returned text is ignored; the reply is sent later through the saved
    // message and connection.
    setDelayedReply(true);
    // The window with the selection is in front now; by the time the text is back it may not be.
    std::optional<RunningApplication> target;
    // The target is taken only when a paste can happen at all.
    if (m_paster && m_frontmost) {
        target = m_frontmost->frontmostApplication();
    }
    // The coroutine starts at once and runs until its first suspension before this returns; the
    // returned task is not kept.
    runEnhancement(text, message(), connection(), target);
    return {};
}

void ServiceManager::watchCaller(const QDBusMessage &request, const QDBusConnection &bus)
{
    // Replaces any earlier watcher; it fires when the caller's bus name goes away.
    m_callerWatcher
        = std::make_unique<QDBusServiceWatcher>(request.service(), bus, QDBusServiceWatcher::WatchForUnregistration);
    connect(m_callerWatcher.get(), &QDBusServiceWatcher::serviceUnregistered, this, [this] {
        qCInfo(lcServices) << "the caller left before its reply; the rewrite is abandoned";
        abandonRequest();
    });
}

void ServiceManager::abandonRequest()
{
    // No reply is sent; the overlay is hidden only if it still shows processing and no dictation
    // is listening.
    endRequest();
    if (m_overlay && m_overlay->isProcessing() && !m_overlay->isListening()) {
        m_overlay->hide();
    }
}

void ServiceManager::endRequest()
{
    // Ids start at 1, so 0 never matches a request and every pending resume stops.
    m_activeRequest = 0;
    m_isProcessing = false;
    // Deleted later: this may run inside the watcher's own signal.
    if (m_callerWatcher) {
        m_callerWatcher.release()->deleteLater();
    }
}

QCoro::Task<> ServiceManager::runEnhancement(
    QString text, QDBusMessage request, QDBusConnection bus, std::optional<RunningApplication> target)
{
    const quint64 id = ++m_requestCount;
    m_activeRequest = id;
    m_isProcessing = true;
    watchCaller(request, bus);
    // An earlier failure's pending hide would otherwise hide what this request or a dictation shows.
    m_hideTimer.stop();
    m_shownWarning.clear();
    if (m_overlay) {
        m_overlay->showProcessing();
    }

    QPointer<ServiceManager> self(this);
    const QString context = co_await detectContextInBackground();
    // Stops when the manager was deleted or the request abandoned during detection.
    if (!self || m_activeRequest != id) {
        co_return;
    }
    std::exception_ptr error;
    QString result;
    if (!m_processor) {
        // A missing processor becomes an error whose code failureMessage turns into the generic
        // text.
        error = std::make_exception_ptr(AIProcessingError(AIProcessingError::Code::noValidTarget));
    } else {
        try {
            result = co_await m_processor->enhance(text, context);
        } catch (...) {
            error = std::current_exception();
        }
    }
    if (!self || m_activeRequest != id) {
        co_return;
    }
    if (error) {
        finishWithError(request, bus, error);
        co_return;
    }
    if (m_paster && target) {
        // The watcher may not have heard yet of a caller that just left: ask the bus itself.
        QDBusConnectionInterface *names = bus.interface();
        // Without a bus interface the check is skipped and the paste goes ahead.
        if (names && !names->isServiceRegistered(request.service()).value()) {
            abandonRequest();
            co_return;
        }
        if (m_pastes++ == 0) {
            Q_EMIT isPastingChanged();
        }
        const QString pasteFailure = co_await m_paster->pasteOver(result, *target);
        // If the manager was deleted during the paste, the counter is not touched.
        if (!self) {
            co_return;
        }
        // Decremented even for an abandoned request, so isPasting covers every paste still
        // running.
        if (--m_pastes == 0) {
            Q_EMIT isPastingChanged();
        }
        if (m_activeRequest != id) {
            co_return;
        }
        // The selection is untouched then: the caller hears of a failure, the user where the text is.
        if (!pasteFailure.isEmpty()) {
            qCInfo(lcServices) << "the rewritten text could not be pasted into its window";
            finishWithError(request, bus, pasteFailure);
            co_return;
        }
    }
    finishWithResult(request, bus, result);
}

QCoro::Task<QString> ServiceManager::detectContextInBackground()
{
    // The detector is copied into the task so the worker never reaches this object; an empty
    // detector gives empty context.
    co_return co_await QtConcurrent::run(QThreadPool::globalInstance(), [detect = m_detectContext] {
        return detect ? detect() : QString();
    });
}

void ServiceManager::finishWithResult(const QDBusMessage &request, QDBusConnection bus, const QString &result)
{
    // The caller gets its reply before the overlay is touched.
    bus.send(request.createReply(result));
    // Hide only the processing state this request showed, not a dictation's state shown since.
    if (m_overlay && m_overlay->isProcessing() && !m_overlay->isListening()) {
        m_overlay->hide();
    }
    endRequest();
}

void ServiceManager::finishWithError(const QDBusMessage &request, QDBusConnection bus, const std::exception_ptr &error)
{
    finishWithError(request, bus, failureMessage(error));
}

void ServiceManager::finishWithError(const QDBusMessage &request, QDBusConnection bus, const QString &message)
{
    bus.send(request.createErrorReply(failedErrorName, message));
    if (m_overlay) {
        m_overlay->showWarning(message);
    }
    m_shownWarning = message;
    // The warning stays up for warningDuration unless a new request stops the timer.
    m_hideTimer.start();
    endRequest();
}

void ServiceManager::hideWarningShown(const QString &message)
{
    // An empty message means no warning is pending, as after a new request cleared it.
    if (!m_overlay || message.isEmpty()) {
        return;
    }
    // Hide only when the overlay still shows this request's warning.
    if (m_overlay->warningMessage() == message && !m_overlay->isListening()) {
        m_overlay->hide();
    }
    // Cleared either way, so a later timeout does nothing.
    m_shownWarning.clear();
}
