#pragma once

#include "core/permissionreason.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <optional>

class AccessibilityManager;
class AnalyticsManager;
class AudioManager;
Q_MOC_INCLUDE("core/analyticsmanager.h")
Q_MOC_INCLUDE("dictation/insertion/accessibilitymanager.h")
Q_MOC_INCLUDE("dictation/session/audiomanager.h")

// The permission step's two granted flags and its "Allow" actions. The flags follow the
// dictation controller and the accessibility manager; a card still not granted once its
// "Allow" has been answered carries the reason line that says what to do.
// Lives on the GUI thread; one per showing of the step.
class PermissionsStepModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool hasGrantedAccessibility READ hasGrantedAccessibility NOTIFY hasGrantedAccessibilityChanged FINAL)
    Q_PROPERTY(bool hasGrantedMicrophone READ hasGrantedMicrophone NOTIFY hasGrantedMicrophoneChanged FINAL)
    // Empty unless "Allow" was answered and the card is still not granted.
    Q_PROPERTY(QString accessibilityReason READ accessibilityReason NOTIFY accessibilityReasonChanged FINAL)
    Q_PROPERTY(QString microphoneReason READ microphoneReason NOTIFY microphoneReasonChanged FINAL)
    // The services behind the two cards; a card whose service is null stays not granted.
    Q_PROPERTY(AudioManager *audioManager READ audioManager WRITE setAudioManager NOTIFY audioManagerChanged FINAL)
    Q_PROPERTY(AccessibilityManager *accessibilityManager READ accessibilityManager WRITE setAccessibilityManager NOTIFY
            accessibilityManagerChanged FINAL)
    Q_PROPERTY(AnalyticsManager *analytics READ analytics WRITE setAnalytics NOTIFY analyticsChanged FINAL)

public:
    static inline const QString allowButtonName = u"Permissions Allow"_qs;
    static inline const QString onboardingStepKey = u"onboarding_step"_qs;
    static inline const QString permissionsStep = u"permissions"_qs;

    // The view sets the services.
    explicit PermissionsStepModel(QObject *parent = nullptr);
    // Any of them may be null.
    PermissionsStepModel(AudioManager *audio, AccessibilityManager *accessibility, AnalyticsManager *analytics,
        QObject *parent = nullptr);

    AudioManager *audioManager() const;
    void setAudioManager(AudioManager *audio);
    AccessibilityManager *accessibilityManager() const;
    void setAccessibilityManager(AccessibilityManager *accessibility);
    AnalyticsManager *analytics() const;
    void setAnalytics(AnalyticsManager *analytics);

    bool hasGrantedAccessibility() const;
    bool hasGrantedMicrophone() const;
    QString accessibilityReason() const;
    QString microphoneReason() const;

    // The step came on screen: ask both services for a refresh and take their current flags.
    Q_INVOKABLE void appear();
    // The cards' "Allow": the event first, then the request.
    Q_INVOKABLE void allowAccessibility();
    Q_INVOKABLE void allowMicrophone();

Q_SIGNALS:
    void hasGrantedAccessibilityChanged();
    void hasGrantedMicrophoneChanged();
    void accessibilityReasonChanged();
    void microphoneReasonChanged();
    void audioManagerChanged();
    void accessibilityManagerChanged();
    void analyticsChanged();

private:
    QCoro::Task<> diagnoseAccessibility();
    QCoro::Task<> diagnoseMicrophone();
    void followMicrophone();
    void followAccessibility();
    void setHasGrantedAccessibility(bool granted);
    void setHasGrantedMicrophone(bool granted);
    void setAccessibilityReason(const QString &reason);
    void setMicrophoneReason(const QString &reason);

    QPointer<AudioManager> m_audio;
    QPointer<AccessibilityManager> m_accessibility;
    QPointer<AnalyticsManager> m_analytics;
    // The flags follow the services from the step's first appearance on.
    bool m_appeared = false;
    bool m_hasGrantedAccessibility = false;
    bool m_hasGrantedMicrophone = false;
    QString m_accessibilityReason;
    QString m_microphoneReason;
    // A later "Allow" makes an earlier answer stale.
    int m_accessibilityRequest = 0;
    int m_microphoneRequest = 0;
};
