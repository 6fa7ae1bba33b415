#pragma once

#include "core/sharedinstance.h"
#include "platform/frontmostapplication.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class RewriteOverlay;
class SelectionPaster;
class SettingsManager;
class TextProcessor;

// The Services provider: rewrites text selected in another application. On Linux it is a
// D-Bus object on the session bus; the caller passes the selection and receives the rewritten
// text in the (delayed) reply, or a D-Bus error carrying the refusal or failure text. With a
// paster set, the rewritten text first replaces the selection in the window that was in front
// when the request came, so the reply means "done". A caller that leaves the bus before its
// reply abandons the request: nothing is pasted and the next request is served at once.
class ServiceManager : public QObject, protected QDBusContext, public SharedInstance<ServiceManager>
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "app.tavlen.Tavlen.Services")

public:
    static inline const QString objectPath = u"/app/tavlen/Tavlen/Services"_qs;
    static inline const QString interfaceName = u"app.tavlen.Tavlen.Services"_qs;
    static inline const QString busyErrorName = u"app.tavlen.Tavlen.Services.Error.Busy"_qs;
    static inline const QString noTextErrorName = u"app.tavlen.Tavlen.Services.Error.NoText"_qs;
    static inline const QString failedErrorName = u"app.tavlen.Tavlen.Services.Error.Failed"_qs;
    static inline const QString busyText = u"Enhancement already in progress"_qs;
    static inline const QString noTextText = u"No text selected"_qs;
    static constexpr std::chrono::milliseconds warningDuration { 3000 };

    using ContextDetector = std::function<QString()>;

    // `processor` and `overlay` (none shows nothing) must outlive the manager; `detectContext`
    // runs on a pool thread and may block.
    ServiceManager(
        TextProcessor *processor, RewriteOverlay *overlay, ContextDetector detectContext, QObject *parent = nullptr);
    ~ServiceManager() override;

    // Offers the object on `bus`; false when the path is taken.
    bool registerOn(QDBusConnection bus);

    // Both must outlive the manager; null pastes nothing.
    void setSelectionPaster(SelectionPaster *paster, FrontmostApplicationService *frontmost);

    SettingsManager *settingsManager() const;
    void setSettingsManager(SettingsManager *settings);

    bool isProcessing() const;
    // The rewritten text is being pasted: the clipboard holds it until the window has taken it
    // and the user's clipboard is back, so a quit waits for this as for a dictation.
    bool isPasting() const;

    static QString failureMessage(const std::exception_ptr &error);

Q_SIGNALS:
    void isPastingChanged();

public Q_SLOTS:
    // The D-Bus method; the returned value is never used: the reply is sent when the text exists.
    Q_SCRIPTABLE QString EnhanceSelectedText(const QString &text);

private:
    QCoro::Task<> runEnhancement(
        QString text, QDBusMessage request, QDBusConnection bus, std::optional<RunningApplication> target);
    void watchCaller(const QDBusMessage &request, const QDBusConnection &bus);
    void abandonRequest();
    void endRequest();
    QCoro::Task<QString> detectContextInBackground();
    void finishWithResult(const QDBusMessage &request, QDBusConnection bus, const QString &result);
    void finishWithError(const QDBusMessage &request, QDBusConnection bus, const std::exception_ptr &error);
    void finishWithError(const QDBusMessage &request, QDBusConnection bus, const QString &message);
    void hideWarningShown(const QString &message);

    QPointer<TextProcessor> m_processor;
    RewriteOverlay *m_overlay = nullptr;
    ContextDetector m_detectContext;
    QPointer<SettingsManager> m_settingsManager;
    SelectionPaster *m_paster = nullptr;
    FrontmostApplicationService *m_frontmost = nullptr;
    bool m_isProcessing = false;
    // Pastes not yet returned (an abandoned request's paste may overlap the next request's).
    int m_pastes = 0;
    // The accepted request still wanted by its caller; 0 when none is.
    quint64 m_activeRequest = 0;
    quint64 m_requestCount = 0;
    std::unique_ptr<QDBusServiceWatcher> m_callerWatcher;
    QTimer m_hideTimer;
    QString m_shownWarning;
};
