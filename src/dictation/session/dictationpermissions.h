#pragma once

#include <QObject>
#include <QPointer>
#include <qcoro/qcorotask.h>

class AnalyticsManager;
class AudioInputService;
class SpeechRecognizer;

// The microphone and speech-recognition permissions of dictation: here, an input device is
// present and the speech model loads. GUI thread; every flag is published there.
class DictationPermissions : public QObject
{
    Q_OBJECT
public:
    static inline const QString speechPermissionEvent = u"Speech Permission Result"_qs;

    // The services must outlive the permissions; `analytics` may be null. Reads the status at once.
    DictationPermissions(
        AudioInputService *audio, SpeechRecognizer *recognizer, AnalyticsManager *analytics, QObject *parent = nullptr);

    bool isAuthorized() const;
    bool microphoneAuthorized() const;
    bool speechAuthorized() const;
    bool hasInitializedAuthorizationStatus() const;

    void requestPermissions();
    void checkAuthorizationStatus();
    // Done once the status is published.
    QCoro::Task<> refreshAuthorizationStatus();
    // Done once the first check has published the status.
    QCoro::Task<> firstCheckDone();
    // A check has not published its answer yet (the model may still be loading).
    bool isChecking() const;

Q_SIGNALS:
    void isAuthorizedChanged();
    void microphoneAuthorizedChanged();
    void speechAuthorizedChanged();
    void hasInitializedAuthorizationStatusChanged();
    // A check has published its answer.
    void checkFinished();

private:
    void publish(bool microphone, bool speech);

    AudioInputService *m_audio;
    QPointer<SpeechRecognizer> m_recognizer;
    QPointer<AnalyticsManager> m_analytics;
    bool m_isAuthorized = false;
    bool m_microphoneAuthorized = false;
    bool m_speechAuthorized = false;
    bool m_hasInitializedAuthorizationStatus = false;
    int m_checksRunning = 0;
};
