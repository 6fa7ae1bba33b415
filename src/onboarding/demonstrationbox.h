#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

class OnboardingDemo;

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

public:
    static constexpr int generateDelayMs = 500;

    // Follows the shared dictation controller and overlay when they exist.
    explicit DemonstrationBox(QObject *parent = nullptr);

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

    // The demonstration model requests go to; the shared one unless set.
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

private:
    void scheduleGenerate();
    void setHasGeneratedResults(bool value);
    OnboardingDemo *demo() const;

    QString m_displayText;
    bool m_isListening = false;
    bool m_isProcessing = false;
    bool m_hasGeneratedResults = false;
    OnboardingDemo *m_demo = nullptr;
    QPointer<QObject> m_onboarding;
};
