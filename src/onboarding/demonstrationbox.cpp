/*
 * Drives the demonstration box from its peers: the audio manager's recording and transcript
 * signals and the overlay's processing signal. Starting a recording clears the text and the
 * results flag. A new transcript after recording, or the end of processing, schedules
 * generateResults after generateDelayMs. generateResults sends the shown text to the demo model
 * once, held back by hasGeneratedResults until clearText or the next recording resets it.
 */
#include "demonstrationbox.h"

#include "core/replacepeer.h"
#include "dictation/overlay/overlaymanager.h"
#include "dictation/session/audiomanager.h"
#include "onboardingdemo.h"

#include <QTimer>

DemonstrationBox::DemonstrationBox(QObject *parent) : DemonstrationBox(nullptr, nullptr, nullptr, parent)
{ }

DemonstrationBox::DemonstrationBox(AudioManager *audio, OverlayManager *overlay, OnboardingDemo *demo, QObject *parent)
    : QObject(parent), m_demo(demo)
{
    setAudioManager(audio);
    setOverlay(overlay);
}

AudioManager *DemonstrationBox::audioManager() const
{
    return m_audio;
}

void DemonstrationBox::setAudioManager(AudioManager *audio)
{
    if (!replacePeer(m_audio, audio, this)) {
        return;
    }
    // The lambdas capture the new peer and read its current value each time a signal fires, so the
    // handlers always get the value at that moment.
    if (m_audio) {
        connect(audio, &AudioManager::isRecordingChanged, this, [this, audio] {
            handleRecordingChange(audio->isRecording());
        });
        connect(audio, &AudioManager::transcribedTextChanged, this, [this, audio] {
            handleTranscriptChange(audio->transcribedText());
        });
    }
    Q_EMIT audioManagerChanged();
}

OverlayManager *DemonstrationBox::overlay() const
{
    return m_overlay;
}

void DemonstrationBox::setOverlay(OverlayManager *overlay)
{
    if (!replacePeer(m_overlay, overlay, this)) {
        return;
    }
    if (m_overlay) {
        // Takes the overlay's state without scheduling a request: nothing was dictated into the box yet.
        if (overlay->isProcessing() != m_isProcessing) {
            m_isProcessing = overlay->isProcessing();
            Q_EMIT isProcessingChanged();
        }
        connect(overlay, &OverlayManager::isProcessingChanged, this, [this, overlay] {
            handleProcessingChange(overlay->isProcessing());
        });
    }
    Q_EMIT overlayChanged();
}

void DemonstrationBox::setDisplayText(const QString &text)
{
    if (text == m_displayText) {
        return;
    }
    m_displayText = text;
    Q_EMIT displayTextChanged();
}

void DemonstrationBox::setDemo(OnboardingDemo *demo)
{
    if (demo == m_demo) {
        return;
    }
    m_demo = demo;
    Q_EMIT demoChanged();
}

OnboardingDemo *DemonstrationBox::demo() const
{
    return m_demo;
}

void DemonstrationBox::setHasGeneratedResults(bool value)
{
    if (value == m_hasGeneratedResults) {
        return;
    }
    m_hasGeneratedResults = value;
    Q_EMIT hasGeneratedResultsChanged();
}

void DemonstrationBox::handleRecordingChange(bool recording)
{
    if (recording) {
        // A new recording wipes the previous dictation's text and allows one new request for this
        // dictation.
        setDisplayText(QString());
        setHasGeneratedResults(false);
    }
    if (recording != m_isListening) {
        m_isListening = recording;
        Q_EMIT isListeningChanged();
    }
}

void DemonstrationBox::handleTranscriptChange(const QString &text)
{
    if (text.isEmpty()) {
        return;
    }
    // While recording, the transcript only updates the text and nothing is scheduled. The request
    // waits for a later transcript or the end of processing.
    if (m_isListening) {
        setDisplayText(text);
        return;
    }
    // After recording, a repeat of the shown text schedules nothing; different text replaces it
    // and schedules a request unless one was already made.
    if (text == m_displayText) {
        return;
    }
    setDisplayText(text);
    if (!m_hasGeneratedResults) {
        scheduleGenerate();
    }
}

void DemonstrationBox::handleProcessingChange(bool processing)
{
    if (processing != m_isProcessing) {
        m_isProcessing = processing;
        Q_EMIT isProcessingChanged();
    }
    // Example: after dictating "hello", processing going from true to false schedules generation
    // here, provided no request was made yet.
    if (!processing && !m_displayText.isEmpty() && !m_hasGeneratedResults) {
        scheduleGenerate();
    }
}

void DemonstrationBox::scheduleGenerate()
{
    // Both ends of a dictation schedule this; the guard inside lets only the first through.
    QTimer::singleShot(generateDelayMs, this, &DemonstrationBox::generateResults);
}

void DemonstrationBox::generateResults()
{
    // Checked again when the timer fires, because the text may have been cleared or a request made
    // during the delay. Two timers scheduled for one dictation therefore make a single request.
    if (m_displayText.isEmpty() || m_hasGeneratedResults) {
        return;
    }
    OnboardingDemo *target = demo();
    if (!target) {
        return;
    }
    // Raised before the call, so any timer that fires later finds the flag set and returns.
    setHasGeneratedResults(true);
    // m_onboarding may be null; previewDictation then resolves the target itself.
    target->previewDictation(m_displayText, m_onboarding);
}

void DemonstrationBox::clearText()
{
    setDisplayText(QString());
    setHasGeneratedResults(false);
}
