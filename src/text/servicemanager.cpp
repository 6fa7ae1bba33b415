#include "servicemanager.h"

#include "aiprocessingerror.h"
#include "core/settingsmanager.h"
#include "textprocessor.h"

#include <QDBusError>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <QVariant>

#include <qcoro/qcorofuture.h>

#include <utility>


ServiceManager::ServiceManager(TextProcessor *processor, QObject *overlay, ContextDetector detectContext, QObject *parent)
    : QObject(parent)
    , m_processor(processor)
    , m_overlay(overlay)
    , m_detectContext(std::move(detectContext))
{
    m_hideTimer.setSingleShot(true);
    m_hideTimer.setInterval(warningDuration);
    connect(&m_hideTimer, &QTimer::timeout, this, [this] { hideWarningShown(m_shownWarning); });
}

ServiceManager::~ServiceManager()
{
    // A deleted manager is never handed out as the shared one.
    releaseShared(this);
}

bool ServiceManager::registerOn(QDBusConnection bus)
{
    return bus.registerObject(objectPath, interfaceName, this, QDBusConnection::ExportScriptableSlots);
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

QString ServiceManager::failureMessage(const std::exception_ptr &error)
{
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
    } catch (...) {
    }
    return u"Enhancement failed"_qs;
}

QString ServiceManager::EnhanceSelectedText(const QString &text)
{
    if (!calledFromDBus()) {
        return {};
    }
    if (m_isProcessing) {
        sendErrorReply(busyErrorName, busyText);
        return {};
    }
    // White space alone is content and goes to the backend unchanged.
    if (text.isEmpty()) {
        sendErrorReply(noTextErrorName, noTextText);
        return {};
    }
    setDelayedReply(true);
    runEnhancement(text, message(), connection());
    return {};
}

QCoro::Task<> ServiceManager::runEnhancement(QString text, QDBusMessage request, QDBusConnection bus)
{
    m_isProcessing = true;
    // An earlier failure's pending hide would otherwise hide what this request or a dictation shows.
    m_hideTimer.stop();
    m_shownWarning.clear();
    if (m_overlay) {
        QMetaObject::invokeMethod(m_overlay, "showProcessing");
    }

    QPointer<ServiceManager> self(this);
    const QString context = co_await detectContextInBackground();
    if (!self) {
        co_return;
    }
    std::exception_ptr error;
    QString result;
    if (!m_processor) {
        error = std::make_exception_ptr(AIProcessingError(AIProcessingError::Code::noValidTarget));
    } else {
        try {
            result = co_await m_processor->enhance(text, context);
        } catch (...) {
            error = std::current_exception();
        }
    }
    if (!self) {
        co_return;
    }
    if (error) {
        finishWithError(request, bus, error);
    } else {
        finishWithResult(request, bus, result);
    }
}

QCoro::Task<QString> ServiceManager::detectContextInBackground()
{
    co_return co_await QtConcurrent::run(QThreadPool::globalInstance(), [detect = m_detectContext] {
        return detect ? detect() : QString();
    });
}

void ServiceManager::finishWithResult(const QDBusMessage &request, QDBusConnection bus, const QString &result)
{
    bus.send(request.createReply(result));
    // Hide only the processing state this request showed, not a dictation's state shown since.
    if (m_overlay && m_overlay->property("isProcessing").toBool() && !m_overlay->property("isListening").toBool()) {
        QMetaObject::invokeMethod(m_overlay, "hide");
    }
    m_isProcessing = false;
}

void ServiceManager::finishWithError(const QDBusMessage &request, QDBusConnection bus, const std::exception_ptr &error)
{
    const QString message = failureMessage(error);
    bus.send(request.createErrorReply(failedErrorName, message));
    if (m_overlay) {
        QMetaObject::invokeMethod(m_overlay, "showWarning", Q_ARG(QString, message));
    }
    m_shownWarning = message;
    m_hideTimer.start();
    m_isProcessing = false;
}

void ServiceManager::hideWarningShown(const QString &message)
{
    if (!m_overlay || message.isEmpty()) {
        return;
    }
    // Hide only when the overlay still shows this request's warning.
    const QVariant shown = m_overlay->property("warningMessage");
    if (shown.isValid() && !shown.isNull() && shown.toString() == message && !m_overlay->property("isListening").toBool()) {
        QMetaObject::invokeMethod(m_overlay, "hide");
    }
    m_shownWarning.clear();
}
