#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

class AudioManager;
class OnboardingDemo;
class OverlayManager;
Q_MOC_INCLUDE("dictation/session/audiomanager.h")
Q_MOC_INCLUDE("dictation/overlay/overlaymanager.h")
Q_MOC_INCLUDE("onboarding/onboardingdemo.h")

// The demonstration box's state: it follows the dictation (recording, transcript, the overlay's
// processing) and starts exactly one preview request per dictation. One per box on screen.
class DemonstrationBox : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString displayText READ displayText WRITE setDisplayText NOTIFY displayTextChanged FINAL)
    Q_PROPERTY(bool isListening READ isListening NOTIFY isListeningChanged FINAL)
    Q_PROPERTY(bool isProcessing READ isProcessing NOTIFY isProcessingChanged FINAL)
    Q_PROPERTY(bool hasGeneratedResults READ hasGeneratedResults NOTIFY hasGeneratedResultsChanged FINAL)
    // Where results go; the shared onboarding state when null.
    Q_PROPERTY(QObject *onboarding READ onboarding WRITE setOnboarding NOTIFY onboardingChanged FINAL)
    // The dictation the box follows; a recording already running when it is set shows as idle
    // until it next changes.
    Q_PROPERTY(AudioManager *audioManager READ audioManager WRITE setAudioManager NOTIFY audioManagerChanged FINAL)
    // The overlay whose processing the box shows.
    Q_PROPERTY(OverlayManager *overlay READ overlay WRITE setOverlay NOTIFY overlayChanged FINAL)
    // The demonstration model requests go to; none goes while it is null.
    Q_PROPERTY(OnboardingDemo *demo READ demo WRITE setDemo NOTIFY demoChanged FINAL)

public:
    static constexpr int generateDelayMs = 500;

    // The view sets the peers.
    explicit DemonstrationBox(QObject *parent = nullptr);
    DemonstrationBox(AudioManager *audio, OverlayManager *overlay, OnboardingDemo *demo, QObject *parent = nullptr);

    QString displayText() const
    {
        return m_displayText;
    }
    void setDisplayText(const QString &text);
    QObject *onboarding() const
    {
        return m_onboarding;
    }
    void setOnboarding(QObject *onboarding)
    {
        if (onboarding != m_onboarding) {
            m_onboarding = onboarding;
            Q_EMIT onboardingChanged();
        }
    }
    bool isListening() const
    {
        return m_isListening;
    }
    bool isProcessing() const
    {
        return m_isProcessing;
    }
    bool hasGeneratedResults() const
    {
        return m_hasGeneratedResults;
    }

    AudioManager *audioManager() const;
    void setAudioManager(AudioManager *audio);
    OverlayManager *overlay() const;
    void setOverlay(OverlayManager *overlay);
    OnboardingDemo *demo() const;
    void setDemo(OnboardingDemo *demo);

    // The change handlers, each with the new value.
    void handleRecordingChange(bool recording);
    void handleTranscriptChange(const QString &text);
    void handleProcessingChange(bool processing);

    Q_INVOKABLE void generateResults();
    Q_INVOKABLE void clearText();

Q_SIGNALS:
    void displayTextChanged();
    void isListeningChanged();
    void isProcessingChanged();
    void hasGeneratedResultsChanged();
    void onboardingChanged();
    void audioManagerChanged();
    void overlayChanged();
    void demoChanged();

private:
    void scheduleGenerate();
    void setHasGeneratedResults(bool value);

    QString m_displayText;
    bool m_isListening = false;
    bool m_isProcessing = false;
    bool m_hasGeneratedResults = false;
    QPointer<AudioManager> m_audio;
    QPointer<OverlayManager> m_overlay;
    QPointer<OnboardingDemo> m_demo;
    QPointer<QObject> m_onboarding;
};
