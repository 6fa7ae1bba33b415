/*
 * Tracks whether dictation may record. A check asks the audio service for an input device and the
 * recogniser to authorise, then publish stores both answers and their conjunction, emitting a
 * change signal only for values that moved. The first published result sets the initialised flag
 * once, which firstCheckDone waits on. requestPermissions authorises the recogniser, reports the
 * answer to analytics, then runs a full check.
 */
#include "dictationpermissions.h"

#include "core/analyticsmanager.h"
#include "platform/audioinputservice.h"
#include "platform/speechrecognizer.h"

#include <QLoggingCategory>
#include <optional>
#include <qcoro/qcorosignal.h>

namespace
{
Q_LOGGING_CATEGORY(lcPermissions, "tavlen.dictation")
} // namespace

DictationPermissions::DictationPermissions(
    AudioInputService *audio, SpeechRecognizer *recognizer, AnalyticsManager *analytics, QObject *parent)
    : QObject(parent), m_audio(audio), m_recognizer(recognizer), m_analytics(analytics)
{
    // A check starts at construction, so the flags fill in without any caller asking.
    checkAuthorizationStatus();
}

bool DictationPermissions::isAuthorized() const
{
    return m_isAuthorized;
}

bool DictationPermissions::microphoneAuthorized() const
{
    return m_microphoneAuthorized;
}

bool DictationPermissions::speechAuthorized() const
{
    return m_speechAuthorized;
}

bool DictationPermissions::hasInitializedAuthorizationStatus() const
{
    return m_hasInitializedAuthorizationStatus;
}

void DictationPermissions::checkAuthorizationStatus()
{
    refreshAuthorizationStatus();
}

QCoro::Task<> DictationPermissions::refreshAuthorizationStatus()
{
    QPointer<DictationPermissions> self(this);
    // Raised before the first await and lowered only after both answers arrive, so isChecking
    // stays true for the whole check; overlapping checks each add one.
    ++m_checksRunning;
    // The recogniser "authorises" by starting its process and loading its model, the slower of
    // the two: it starts first and loads while the audio server is asked.
    std::optional<QCoro::Task<bool>> speechCheck;
    if (m_recognizer) {
        speechCheck.emplace(m_recognizer->authorize());
    }
    bool microphone = false;
    if (m_audio) {
        // Bounded, and never on the GUI thread: the audio server may not answer.
        microphone = co_await m_audio->hasInputDevice();
        // The object may be destroyed while suspended; returning here touches no member.
        if (!self) {
            co_return;
        }
    }
    // With no recogniser the speech answer is false and no task is awaited.
    const bool speech = speechCheck && co_await std::move(*speechCheck);
    if (!self) {
        co_return;
    }
    --m_checksRunning;
    publish(microphone, speech);
    Q_EMIT checkFinished();
}

bool DictationPermissions::isChecking() const
{
    return m_checksRunning > 0;
}

QCoro::Task<> DictationPermissions::firstCheckDone()
{
    // Returns at once if already initialised; otherwise waits for the single emission of the
    // flag's change signal.
    if (!m_hasInitializedAuthorizationStatus) {
        co_await qCoro(this, &DictationPermissions::hasInitializedAuthorizationStatusChanged);
    }
}

void DictationPermissions::publish(bool microphone, bool speech)
{
    if (m_speechAuthorized != speech) {
        m_speechAuthorized = speech;
        Q_EMIT speechAuthorizedChanged();
    }
    if (m_microphoneAuthorized != microphone) {
        m_microphoneAuthorized = microphone;
        Q_EMIT microphoneAuthorizedChanged();
    }
    // Example: microphone true and speech false gives false, so authorisation needs both.
    if (m_isAuthorized != (speech && microphone)) {
        m_isAuthorized = speech && microphone;
        Q_EMIT isAuthorizedChanged();
    }
    if (!m_hasInitializedAuthorizationStatus) {
        qCDebug(lcPermissions) << "timing: first permission check done";
        m_hasInitializedAuthorizationStatus = true;
        Q_EMIT hasInitializedAuthorizationStatusChanged();
    }
}

void DictationPermissions::requestPermissions()
{
    // The guarded pointer lets the detached coroutine stop if the object goes away while authorise
    // is pending.
    [](QPointer<DictationPermissions> self) -> QCoro::Task<> {
        const bool speech = self->m_recognizer && co_await self->m_recognizer->authorize();
        if (!self) {
            co_return;
        }
        // Loading the model is the only answer here: it either loads or it is refused.
        if (AnalyticsManager *analytics = self->m_analytics) {
            analytics->track(speechPermissionEvent, { { u"status"_qs, speech ? u"authorized"_qs : u"denied"_qs } });
        }
        // A full check follows so all three flags and checkFinished reflect the new state.
        co_await self->refreshAuthorizationStatus();
    }(this);
}
