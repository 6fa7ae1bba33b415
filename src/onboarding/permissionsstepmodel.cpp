/*
 * Keeps the permissions step's two granted flags and two reason lines in step with the audio and
 * accessibility managers. The granted flags follow the managers' signals, but a peer set before
 * appear() is not read until then. The allow actions record a click, ask the manager for
 * permission, and start a diagnosis coroutine that fills the reason line while the permission is
 * still missing. A per-permission request counter drops answers from diagnoses replaced by a newer
 * one. A grant clears its reason.
 */
#include "permissionsstepmodel.h"

#include "core/analyticsmanager.h"
#include "core/replacepeer.h"
#include "dictation/insertion/accessibilitymanager.h"
#include "dictation/session/audiomanager.h"

PermissionsStepModel::PermissionsStepModel(QObject *parent) : PermissionsStepModel(nullptr, nullptr, nullptr, parent)
{ }

PermissionsStepModel::PermissionsStepModel(
    AudioManager *audio, AccessibilityManager *accessibility, AnalyticsManager *analytics, QObject *parent)
    : QObject(parent), m_analytics(analytics)
{
    setAudioManager(audio);
    setAccessibilityManager(accessibility);
}

AudioManager *PermissionsStepModel::audioManager() const
{
    return m_audio;
}

void PermissionsStepModel::setAudioManager(AudioManager *audio)
{
    if (!replacePeer(m_audio, audio, this)) {
        return;
    }
    if (m_audio) {
        // Both signals lead to one recomputation, since the microphone counts as granted only with
        // both microphone and speech authorized.
        connect(m_audio, &AudioManager::microphoneAuthorizedChanged, this, &PermissionsStepModel::followMicrophone);
        connect(m_audio, &AudioManager::speechAuthorizedChanged, this, &PermissionsStepModel::followMicrophone);
    }
    // Before the step appears, appear() takes the flags.
    if (m_appeared) {
        // Once the step is shown, a new peer is read at once; a null peer gives false.
        followMicrophone();
    }
    Q_EMIT audioManagerChanged();
}

AccessibilityManager *PermissionsStepModel::accessibilityManager() const
{
    return m_accessibility;
}

void PermissionsStepModel::setAccessibilityManager(AccessibilityManager *accessibility)
{
    if (!replacePeer(m_accessibility, accessibility, this)) {
        return;
    }
    if (m_accessibility) {
        connect(m_accessibility, &AccessibilityManager::isAuthorizedChanged, this,
            &PermissionsStepModel::followAccessibility);
    }
    // Same rule as for the audio manager: after appear(), a new accessibility manager is read
    // immediately.
    if (m_appeared) {
        followAccessibility();
    }
    Q_EMIT accessibilityManagerChanged();
}

AnalyticsManager *PermissionsStepModel::analytics() const
{
    return m_analytics;
}

void PermissionsStepModel::setAnalytics(AnalyticsManager *analytics)
{
    if (analytics == m_analytics) {
        return;
    }
    m_analytics = analytics;
    Q_EMIT analyticsChanged();
}

bool PermissionsStepModel::hasGrantedAccessibility() const
{
    return m_hasGrantedAccessibility;
}

bool PermissionsStepModel::hasGrantedMicrophone() const
{
    return m_hasGrantedMicrophone;
}

QString PermissionsStepModel::accessibilityReason() const
{
    return m_accessibilityReason;
}

QString PermissionsStepModel::microphoneReason() const
{
    return m_microphoneReason;
}

void PermissionsStepModel::appear()
{
    m_appeared = true;
    // Both only schedule a refresh; the flags below are the ones published so far.
    if (m_audio) {
        m_audio->checkAuthorizationStatus();
    }
    if (m_accessibility) {
        m_accessibility->checkPermission();
    }
    // Reads what the managers publish now. Refreshed values arrive later through the connected
    // signals.
    followMicrophone();
    followAccessibility();
}

void PermissionsStepModel::allowAccessibility()
{
    if (m_analytics) {
        // The click is recorded even when the manager is missing and nothing else happens.
        m_analytics->trackButtonClick(allowButtonName, { { onboardingStepKey, permissionsStep } });
    }
    if (!m_accessibility) {
        return;
    }
    m_accessibility->requestPermission();
    // The returned task is dropped; the diagnosis carries on by itself after this returns.
    diagnoseAccessibility();
}

void PermissionsStepModel::allowMicrophone()
{
    if (m_analytics) {
        m_analytics->trackButtonClick(allowButtonName, { { onboardingStepKey, permissionsStep } });
    }
    if (!m_audio) {
        return;
    }
    m_audio->requestPermissions();
    diagnoseMicrophone();
}

QCoro::Task<> PermissionsStepModel::diagnoseAccessibility()
{
    QPointer<PermissionsStepModel> self(this);
    // Each diagnosis takes a fresh number. Example: two clicks take 1 and 2; if the first answers
    // last, 1 differs from 2 and it writes nothing.
    const int request = ++m_accessibilityRequest;
    // Clears the previous reason while the new diagnosis runs, so an outdated line is never shown
    // beside a fresh request.
    setAccessibilityReason({});
    // Asked after the request's own switch-on on the same bus connection, so it sees its effect.
    if (!m_accessibility) {
        co_return;
    }
    const std::optional<PermissionProblem> problem = co_await m_accessibility->diagnoseTrust();
    // self guards against the model being destroyed during the await. A grant that arrived
    // meanwhile, or no problem found, leaves the reason empty.
    if (!self || request != self->m_accessibilityRequest || self->m_hasGrantedAccessibility || !problem) {
        co_return;
    }
    self->setAccessibilityReason(permissionReasonText(*problem));
}

QCoro::Task<> PermissionsStepModel::diagnoseMicrophone()
{
    QPointer<PermissionsStepModel> self(this);
    const int request = ++m_microphoneRequest;
    setMicrophoneReason({});
    // A second refresh alongside the request's own: done once both checks have answered (the
    // speech model loads once, whoever asks first).
    co_await m_audio->refreshAuthorizationStatus();
    // After the await the model, its audio manager and the request number are all checked again
    // before anything is written.
    if (!self || !self->m_audio || request != self->m_microphoneRequest) {
        co_return;
    }
    // The microphone is checked before the speech model, so only the first missing one is named.
    if (!self->m_audio->microphoneAuthorized()) {
        self->setMicrophoneReason(permissionReasonText(PermissionProblem::noMicrophone));
    } else if (!self->m_audio->speechAuthorized()) {
        self->setMicrophoneReason(permissionReasonText(PermissionProblem::speechModelMissing));
    }
}

void PermissionsStepModel::followMicrophone()
{
    // A null audio manager, or either authorization missing, gives false.
    setHasGrantedMicrophone(m_audio && m_audio->microphoneAuthorized() && m_audio->speechAuthorized());
}

void PermissionsStepModel::followAccessibility()
{
    setHasGrantedAccessibility(m_accessibility && m_accessibility->isAuthorized());
}

void PermissionsStepModel::setHasGrantedAccessibility(bool granted)
{
    // The reason is cleared before the equality check, so every grant clears it, even when the
    // flag was already true.
    if (granted) {
        setAccessibilityReason({});
    }
    if (m_hasGrantedAccessibility == granted) {
        return;
    }
    m_hasGrantedAccessibility = granted;
    Q_EMIT hasGrantedAccessibilityChanged();
}

void PermissionsStepModel::setHasGrantedMicrophone(bool granted)
{
    if (granted) {
        setMicrophoneReason({});
    }
    if (m_hasGrantedMicrophone == granted) {
        return;
    }
    m_hasGrantedMicrophone = granted;
    Q_EMIT hasGrantedMicrophoneChanged();
}

void PermissionsStepModel::setAccessibilityReason(const QString &reason)
{
    if (m_accessibilityReason == reason) {
        return;
    }
    m_accessibilityReason = reason;
    Q_EMIT accessibilityReasonChanged();
}

void PermissionsStepModel::setMicrophoneReason(const QString &reason)
{
    if (m_microphoneReason == reason) {
        return;
    }
    m_microphoneReason = reason;
    Q_EMIT microphoneReasonChanged();
}
