#pragma once

#include "core/permissionreason.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <optional>

class AudioManager;
class AccessibilityManager;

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

public:
    static inline const QString allowButtonName = u"Permissions Allow"_qs;
    static inline const QString onboardingStepKey = u"onboarding_step"_qs;
    static inline const QString permissionsStep = u"permissions"_qs;

    // Follows the process's shared controller and accessibility manager (either may be missing).
    explicit PermissionsStepModel(QObject *parent = nullptr);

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
    bool m_hasGrantedAccessibility = false;
    bool m_hasGrantedMicrophone = false;
    QString m_accessibilityReason;
    QString m_microphoneReason;
    // A later "Allow" makes an earlier answer stale.
    int m_accessibilityRequest = 0;
    int m_microphoneRequest = 0;
};
