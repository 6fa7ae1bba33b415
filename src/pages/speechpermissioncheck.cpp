/*
 * Rechecks microphone and speech-model authorisation through an AudioManager and keeps a
 * user-facing reason while either is missing. grantAndWait asks for the permissions, awaits the
 * status refresh, then sets reasonText from reasonFor and clears checking. Separately, the
 * isAuthorizedChanged connection empties the reason as soon as the manager reports itself
 * authorised.
 */
#include "speechpermissioncheck.h"

#include "core/permissionreason.h"
#include "core/replacepeer.h"
#include "dictation/session/audiomanager.h"

SpeechPermissionCheck::SpeechPermissionCheck(QObject *parent) : SpeechPermissionCheck(nullptr, parent)
{ }

SpeechPermissionCheck::SpeechPermissionCheck(AudioManager *audio, QObject *parent) : QObject(parent)
{
    setAudioManager(audio);
}

AudioManager *SpeechPermissionCheck::audioManager() const
{
    return m_audio;
}

void SpeechPermissionCheck::setAudioManager(AudioManager *audio)
{
    // When replacePeer returns false the method returns without connecting or emitting.
    if (!replacePeer(m_audio, audio, this)) {
        return;
    }
    if (m_audio) {
        connect(m_audio, &AudioManager::isAuthorizedChanged, this, [this, audio] {
            // Only a granted state clears the reason; a refusal leaves it until the next check.
            if (audio->isAuthorized()) {
                setReasonText({});
            }
        });
    }
    Q_EMIT audioManagerChanged();
}

bool SpeechPermissionCheck::checking() const
{
    return m_checking;
}

QString SpeechPermissionCheck::reasonText() const
{
    return m_reasonText;
}

QString SpeechPermissionCheck::reasonFor(bool microphoneAuthorized, bool speechAuthorized)
{
    if (!microphoneAuthorized) {
        // The microphone is tested first, so with both missing the reason names only the
        // microphone.
        return permissionReasonText(PermissionProblem::noMicrophone, grantButtonText);
    }
    if (!speechAuthorized) {
        return permissionReasonText(PermissionProblem::speechModelMissing, grantButtonText);
    }
    return {};
}

void SpeechPermissionCheck::grant()
{
    grantAndWait();
}

QCoro::Task<> SpeechPermissionCheck::grantAndWait()
{
    QPointer<AudioManager> audio(m_audio);
    // A check already running returns at once, so repeated presses start no second request.
    if (!audio || m_checking) {
        co_return;
    }
    QPointer<SpeechPermissionCheck> self(this);
    setChecking(true);
    // The request sends its own result event; the refresh after it tells us when the answer is in.
    audio->requestPermissions();
    co_await audio->refreshAuthorizationStatus();
    // This object may be destroyed during the await; self is then null and nothing is touched.
    if (!self) {
        co_return;
    }
    // If the manager went away during the wait, the old reason stays but checking still ends.
    if (audio) {
        setReasonText(reasonFor(audio->microphoneAuthorized(), audio->speechAuthorized()));
    }
    setChecking(false);
}

void SpeechPermissionCheck::setChecking(bool checking)
{
    if (m_checking != checking) {
        m_checking = checking;
        Q_EMIT checkingChanged();
    }
}

void SpeechPermissionCheck::setReasonText(const QString &text)
{
    if (m_reasonText != text) {
        m_reasonText = text;
        Q_EMIT reasonTextChanged();
    }
}
