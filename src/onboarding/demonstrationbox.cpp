#include "demonstrationbox.h"

#include "dictation/audiomanager.h"
#include "dictation/overlaymanager.h"
#include "onboardingdemo.h"

#include <QTimer>

DemonstrationBox::DemonstrationBox(QObject *parent) : QObject(parent)
{
    // A recording already running when the box appears shows as idle until it next changes.
    if (AudioManager *audio = AudioManager::shared()) {
        connect(audio, &AudioManager::isRecordingChanged, this, [this, audio] {
            handleRecordingChange(audio->isRecording());
        });
        connect(audio, &AudioManager::transcribedTextChanged, this, [this, audio] {
            handleTranscriptChange(audio->transcribedText());
        });
    }
    if (OverlayManager *overlay = OverlayManager::shared()) {
        m_isProcessing = overlay->isProcessing();
        connect(overlay, &OverlayManager::isProcessingChanged, this, [this, overlay] {
            handleProcessingChange(overlay->isProcessing());
        });
    }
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
    m_demo = demo;
}

OnboardingDemo *DemonstrationBox::demo() const
{
    return m_demo ? m_demo : OnboardingDemo::shared();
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
    if (m_isListening) {
        setDisplayText(text);
        return;
    }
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
    if (m_displayText.isEmpty() || m_hasGeneratedResults) {
        return;
    }
    OnboardingDemo *target = demo();
    if (!target) {
        return;
    }
    setHasGeneratedResults(true);
    target->previewDictation(m_displayText, m_onboarding);
}

void DemonstrationBox::clearText()
{
    setDisplayText(QString());
    setHasGeneratedResults(false);
}
