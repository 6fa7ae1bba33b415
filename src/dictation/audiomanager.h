#pragma once

#include "core/sharedinstance.h"
#include "dictationsession.h"
#include "text/aiprocessingerror.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class AppleDictationEngine;
class AudioInputService;
class DictationManager;
class FrontmostApplicationService;
class GlobalShortcutService;
class IdentityService;
class OverlayManager;
class SpeechRecognizer;
class TextProcessor;
class QQmlEngine;
class QJSEngine;

// The dictation controller: the shortcut starts a session in the application in front, one of
// two recognition paths records it, and the finishing pipeline inserts the text there.
// Lives on the GUI thread; every published field is written there.
class AudioManager : public QObject, public SharedInstance<AudioManager>
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool isRecording READ isRecording NOTIFY isRecordingChanged FINAL)
    Q_PROPERTY(QString transcribedText READ transcribedText NOTIFY transcribedTextChanged FINAL)
    Q_PROPERTY(bool isAuthorized READ isAuthorized NOTIFY isAuthorizedChanged FINAL)
    Q_PROPERTY(bool microphoneAuthorized READ microphoneAuthorized NOTIFY microphoneAuthorizedChanged FINAL)
    Q_PROPERTY(bool speechAuthorized READ speechAuthorized NOTIFY speechAuthorizedChanged FINAL)
    Q_PROPERTY(bool hasInitializedAuthorizationStatus READ hasInitializedAuthorizationStatus NOTIFY
            hasInitializedAuthorizationStatusChanged FINAL)

public:
    using Clock = std::function<QDateTime()>;
    using SessionPtr = std::shared_ptr<DictationSession>;
    // Rewrites a text for a context; throws AIProcessingError or anything else on failure.
    using Enhancer = std::function<QCoro::Task<QString>(QString text, QString context)>;

    static inline const QString speechPermissionEvent = u"Speech Permission Result"_qs;
    static inline const QString aiProcessingErrorEvent = u"AI Processing Error"_qs;
    static inline const QString noTextFieldAtStartMessage = u"Click in a text field of any app"_qs;
    static inline const QString noTextFieldMessage = u"Click in a text field to continue."_qs;
    static inline const QString updateRequiredMessage
        = u"Update required. Go to Help \u2192 Check for Updates to continue."_qs;
    static inline const QString somethingWentWrongMessage = u"Something went wrong"_qs;
    static inline const QString defaultContext = u"note"_qs;
    static constexpr int autoStopTickMs = 500;
    static constexpr int fallbackWarningDelayMs = 300;

    // Every service must outlive the controller. The shortcut is registered at once.
    AudioManager(AudioInputService *audio, SpeechRecognizer *recognizer, GlobalShortcutService *shortcuts,
        FrontmostApplicationService *frontmost, IdentityService *identity, QObject *parent = nullptr);
    ~AudioManager() override;

    bool isRecording() const;
    QString transcribedText() const;
    bool isAuthorized() const;
    bool microphoneAuthorized() const;
    bool speechAuthorized() const;
    bool hasInitializedAuthorizationStatus() const;

    void setOverlayManager(OverlayManager *overlay);
    void setTextProcessor(TextProcessor *processor);
    void setClock(Clock clock);
    // For tests: replaces the text processor's rewrite.
    void setEnhancer(Enhancer enhancer);

    Q_INVOKABLE void requestPermissions();
    Q_INVOKABLE void checkAuthorizationStatus();
    // Done once the status is published.
    QCoro::Task<> refreshAuthorizationStatus();

    Q_INVOKABLE void startRecording();
    Q_INVOKABLE void stopRecording();
    void handleShortcutKeyDown();
    void handleShortcutKeyUp();
    void startAutoStopTimer();
    bool isAutoStopTimerActive() const;
    bool shouldUseWhisper() const;
    // A session is starting or recording; the shortcut treats both as recording.
    bool hasActiveSession() const;
    // Sessions stopped and not yet finished.
    int processingCount() const;
    QString detectedAppContext() const;

    // The finishing pipeline of one stopped session; never fails.
    QCoro::Task<> processTranscription(SessionPtr session);
    QCoro::Task<> finishWithRawText(SessionPtr session);
    QCoro::Task<> finishWithEnhancedText(SessionPtr session, QString text, qint64 words);
    QCoro::Task<> handleAIProcessingError(SessionPtr session, AIProcessingError error);
    QCoro::Task<> finishWithFallback(SessionPtr session, bool showMessage, std::optional<QString> message);
    void showNoTextFieldWarning();
    void showUpdateRequiredWarning();
    void hideOverlay();

    static qint64 wordCount(const QString &text);
    static double estimatedTimeSaved(qint64 words);
    static QString errorType(AIProcessingError::Code code);

Q_SIGNALS:
    void isRecordingChanged();
    void transcribedTextChanged();
    void isAuthorizedChanged();
    void microphoneAuthorizedChanged();
    void speechAuthorizedChanged();
    void hasInitializedAuthorizationStatusChanged();
    // A session's processing has ended (inserted, warned or hidden).
    void sessionFinished(quint64 id);

private:
    void setupKeyboardShortcut();
    QCoro::Task<> startWhisperDictation(SessionPtr session);
    QCoro::Task<> startSpeechRecognition(SessionPtr session);
    QCoro::Task<> stopWhisperDictation(SessionPtr session);
    QCoro::Task<> stopSpeechRecognition(SessionPtr session);
    QCoro::Task<> runProcessing(SessionPtr session);
    QCoro::Task<> insertAndRecord(SessionPtr session, QString inserted, QString published, qint64 words);
    void sessionStarted(const SessionPtr &session);
    void sessionFailedToStart(const SessionPtr &session, const QString &message);
    void detectContext(SessionPtr session);
    void prefetchToken();
    void autoStopTick();
    void stopAutoStopTimer();
    QDateTime now() const;
    void setIsRecording(bool recording);
    void setTranscribedText(const QString &text);
    void publishAuthorization(bool microphone, bool speech);
    void track(const QString &event, const QVariantMap &properties);

    AudioInputService *m_audio;
    QPointer<SpeechRecognizer> m_recognizer;
    QPointer<GlobalShortcutService> m_shortcuts;
    QPointer<FrontmostApplicationService> m_frontmost;
    QPointer<IdentityService> m_identity;
    // The direct path's own recognition session on the recogniser and its own capture.
    std::unique_ptr<AppleDictationEngine> m_directEngine;
    QPointer<OverlayManager> m_overlayManager;
    QPointer<TextProcessor> m_textProcessor;
    QPointer<DictationManager> m_dictationManager;
    Clock m_clock;
    Enhancer m_enhancer;

    bool m_isRecording = false;
    QString m_transcribedText;
    bool m_isAuthorized = false;
    bool m_microphoneAuthorized = false;
    bool m_speechAuthorized = false;
    bool m_hasInitializedAuthorizationStatus = false;

    QTimer m_silenceTimer;
    QDateTime m_lastTranscriptionTime;
    SessionPtr m_current; // starting or recording
    quint64 m_nextSessionId = 1;
    int m_processing = 0;
    QString m_detectedAppContext = defaultContext;
};
