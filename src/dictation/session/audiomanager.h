#pragma once

#include "core/sharedinstance.h"
#include "dictation/engines/dictationerror.h"
#include "dictationpermissions.h"
#include "dictationsession.h"
#include "sessionfinisher.h"
#include "sessionoverlay.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QObject>
#include <QPointer>
#include <QPromise>
#include <QTimer>
#include <QtQml/qqmlregistration.h>
#include <chrono>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

class AccessibilityManager;
class AnalyticsManager;
class AppContextDetector;
class AppleDictationEngine;
class AudioInputService;
class DictationEngine;
class DictationManager;
class DictionaryManager;
class FrontmostApplicationService;
class GlobalShortcutService;
class IdentityService;
class OverlayManager;
class SettingsManager;
class SpeechRecognizer;
class StatsManager;
class TextProcessor;
class WhisperModelDownloadManager;
class WhisperPreload;
class QQmlEngine;
class QJSEngine;

// The dictation controller: the shortcut starts a session in the application in front, one of
// two recognition paths records it, and the finishing pipeline (SessionFinisher) inserts the
// text there. Lives on the GUI thread; every published field is written there.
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

    static inline const QString noTextFieldAtStartMessage = u"Click in a text field of any app"_qs;
    static inline const QString microphoneNotAnsweringMessage
        = DictationError(DictationError::Code::microphoneNotAnswering).errorDescription();
    // A press waits on the speech model while it loads.
    static inline const QString loadingModelMessage = u"Loading the speech model..."_qs;
    static inline const QString modelLoadTimeoutMessage
        = u"The speech model did not load in time. Try again in a moment."_qs;
    static inline const QString defaultContext = u"note"_qs;
    static constexpr int autoStopTickMs = 500;
    static constexpr int quitRewriteWaitMs = 1500;
    // At quit, how long a recogniser still working on a stopped recording (a replay after its
    // process died, a loaded machine) is waited for: its text so far then goes in, with the
    // rewrite's and the paste's waits still ahead within the quit's bound, and time left for
    // the process's own end (over a second for a Debug build on a loaded machine).
    static constexpr int quitRecognizerWaitMs = 800;
    // How long a press waits on the speech model. It loads in under half a second here, and in
    // a few seconds on a loaded machine; what the user says meanwhile is kept for it. Past
    // this the user is better told than left waiting, and the model is asked for again.
    static constexpr std::chrono::milliseconds modelLoadWait { 10000 };

    // What the controller reaches. Every one must outlive it; any may be null (no settings:
    // manual stop and a 3 s auto-stop; no insertion service: no field is ever found).
    struct Peers {
        AudioInputService *audio = nullptr;
        SpeechRecognizer *recognizer = nullptr;
        GlobalShortcutService *shortcuts = nullptr;
        FrontmostApplicationService *frontmost = nullptr;
        IdentityService *identity = nullptr;
        SettingsManager *settings = nullptr;
        AnalyticsManager *analytics = nullptr;
        AccessibilityManager *accessibility = nullptr;
        OverlayManager *overlay = nullptr;
        AppContextDetector *contextDetector = nullptr;
        TextProcessor *textProcessor = nullptr;
        DictionaryManager *dictionary = nullptr;
        StatsManager *stats = nullptr;
        WhisperModelDownloadManager *downloads = nullptr;
        WhisperPreload *preload = nullptr;
        DictationManager *dictationManager = nullptr;
    };

    // The shortcut is registered at once.
    explicit AudioManager(const Peers &peers, QObject *parent = nullptr);
    ~AudioManager() override;

    bool isRecording() const;
    QString transcribedText() const;
    bool isAuthorized() const;
    bool microphoneAuthorized() const;
    bool speechAuthorized() const;
    bool hasInitializedAuthorizationStatus() const;

    void setClock(Clock clock);
    // For tests: how long a press waits on the speech model.
    void setModelLoadWait(std::chrono::milliseconds wait);
    // For tests: replaces the text processor's rewrite.
    void setEnhancer(SessionFinisher::Enhancer enhancer);

    Q_INVOKABLE void requestPermissions();
    Q_INVOKABLE void checkAuthorizationStatus();
    // Checks both permissions again; done once the flags are current.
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
    // Sessions starting, recording or processing: what a quit waits for.
    int unfinishedCount() const;
    // Quitting: a session starting or recording stops as the user would stop it, no new one
    // starts, the audio server is no longer waited for to connect, a recogniser that has not
    // handed over a stopped recording's final text `recognizerWaitMs` from now hands over the
    // text so far, and a rewrite that has not answered `rewriteWaitMs` from now is given up and
    // its session inserts the text as dictated; `unfinishedCountChanged` tells when each is done.
    void finishProcessingForQuit(int rewriteWaitMs = quitRewriteWaitMs, int recognizerWaitMs = quitRecognizerWaitMs);
    QString detectedAppContext() const;

    // The finishing pipeline of one stopped session; never fails.
    QCoro::Task<> processTranscription(SessionPtr session);
    static double estimatedTimeSaved(qint64 words);

Q_SIGNALS:
    void isRecordingChanged();
    void transcribedTextChanged();
    void isAuthorizedChanged();
    void microphoneAuthorizedChanged();
    void speechAuthorizedChanged();
    void hasInitializedAuthorizationStatusChanged();
    // A session's processing has ended (inserted, warned or hidden).
    void sessionFinished(quint64 id);
    // A session ended or a start was dropped.
    void unfinishedCountChanged();
    // An engine has stopped and handed over its last text.
    void engineStopped();

private:
    void setupKeyboardShortcut();
    QCoro::Task<> runStart(SessionPtr session);
    QCoro::Task<> beginSession(SessionPtr session);
    // The press can record: permissions granted, and on the direct path the recogniser is there.
    bool canRecord(const SessionPtr &session) const;
    bool recognizerReady() const;
    // Until a permission check ends, `until` passes or quitting begins.
    QCoro::Task<> waitForPermissionCheck(QDeadlineTimer until);
    // Why a press that cannot record is refused, in the user's words.
    QString refusalReason(const SessionPtr &session, bool timedOut) const;
    // A press that will not record: the capture closed unheard, the user told why (if `message`),
    // the reason logged.
    void refusePress(const SessionPtr &session, const QString &message, const char *why);
    QCoro::Task<> startWhisperDictation(SessionPtr session);
    QCoro::Task<> startSpeechRecognition(SessionPtr session);
    QCoro::Task<> runStop(SessionPtr session);
    void listenToEngine(const SessionPtr &session, DictationEngine *engine);
    void listenToManager(const SessionPtr &session, DictationManager *manager);
    void receiveText(const SessionPtr &session, const QString &text, bool isFinal);
    void sessionStarted(const SessionPtr &session);
    void sessionFailedToStart(const SessionPtr &session, const QString &message);
    // A session that never recorded: no engine, no timer, no longer current.
    void dropStart(const SessionPtr &session);
    void tellFailure(const SessionPtr &session);
    bool microphoneNotAnswering() const;
    void detectContext(SessionPtr session);
    void prefetchToken();
    void autoStopTick();
    void stopAutoStopTimer();
    QDateTime now() const;
    void setIsRecording(bool recording);
    void setTranscribedText(const QString &text);

    AudioInputService *m_audio;
    QPointer<SpeechRecognizer> m_recognizer;
    QPointer<GlobalShortcutService> m_shortcuts;
    QPointer<FrontmostApplicationService> m_frontmost;
    QPointer<IdentityService> m_identity;
    QPointer<SettingsManager> m_settings;
    QPointer<AccessibilityManager> m_accessibility;
    QPointer<AppContextDetector> m_contextDetector;
    QPointer<WhisperModelDownloadManager> m_downloads;
    QPointer<WhisperPreload> m_preload;
    DictationPermissions m_permissions;
    // The direct path's own recognition session on the recogniser and its own capture.
    std::unique_ptr<AppleDictationEngine> m_directEngine;
    SessionOverlay m_overlay;
    SessionFinisher m_finisher;
    QPointer<TextProcessor> m_textProcessor;
    QPointer<DictationManager> m_dictationManager;
    Clock m_clock;

    bool m_isRecording = false;
    QString m_transcribedText;

    QTimer m_silenceTimer { this }; // a child, so tests can follow its ticks
    QDateTime m_lastTranscriptionTime;
    SessionPtr m_current; // starting or recording
    quint64 m_nextSessionId = 1;
    bool m_quitting = false;
    int m_processing = 0;
    // Engine stops not yet returned. Both paths share the recogniser, and an engine's stop
    // and start must not overlap: a start waits for these.
    int m_stopping = 0;
    std::chrono::milliseconds m_modelLoadWait = modelLoadWait;
    // Finished when the press waiting on a permission check may go on.
    std::shared_ptr<QPromise<void>> m_pressWait;
    QString m_detectedAppContext = defaultContext;
};
