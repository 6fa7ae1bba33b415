/*
 * Declares the settings singleton that QML and C++ reach through SharedInstance. It exposes scalar
 * properties with change signals and a mutex-guarded hash of custom prompts keyed by context raw
 * value. The key constants name the entries in the QSettings store. launchAtLogin is read-only as
 * a property because its setter is private and is driven only by loading and by the login item
 * service.
 */
#pragma once

#include "modeltypes.h"
#include "sharedinstance.h"

#include <QDateTime>
#include <QHash>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

class QSettings;
class LoginItemService;

// The one store of the user's settings. Every change is written to the settings file at
// once (a logout ends the process with SIGTERM; nothing may be lost then).
class SettingsManager : public QObject, public SharedInstance<SettingsManager>
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(
        Model::RecordingMode recordingMode READ recordingMode WRITE setRecordingMode NOTIFY recordingModeChanged FINAL)
    Q_PROPERTY(double autoStopTimeout READ autoStopTimeout WRITE setAutoStopTimeout NOTIFY autoStopTimeoutChanged FINAL)
    Q_PROPERTY(Model::ToneOption selectedTone READ selectedTone WRITE setSelectedTone NOTIFY selectedToneChanged FINAL)
    Q_PROPERTY(
        bool hasSeenOnboarding READ hasSeenOnboarding WRITE setHasSeenOnboarding NOTIFY hasSeenOnboardingChanged FINAL)
    Q_PROPERTY(QDateTime onboardingCompletedDate READ onboardingCompletedDate WRITE setOnboardingCompletedDate NOTIFY
            onboardingCompletedDateChanged FINAL)
    Q_PROPERTY(bool launchAtLogin READ launchAtLogin NOTIFY launchAtLoginChanged FINAL)
    Q_PROPERTY(bool isOfflineModeEnabled READ isOfflineModeEnabled WRITE setOfflineModeEnabled NOTIFY
            isOfflineModeEnabledChanged FINAL)

public:
    // These strings are the stored key names. Renaming one makes values saved under the old name
    // unreadable.
    static inline const QString recordingModeKey = u"recordingMode"_qs;
    static inline const QString autoStopTimeoutKey = u"autoStopTimeout"_qs;
    static inline const QString selectedToneKey = u"selectedTone"_qs;
    static inline const QString hasSeenOnboardingKey = u"hasSeenOnboarding"_qs;
    // The stored name differs from the member name and has to stay as it is, or saved completion
    // dates stop loading.
    static inline const QString onboardingCompletedDateKey = u"onboardingCompletedDateKey"_qs;
    static inline const QString launchAtLoginKey = u"launchAtLogin"_qs;
    // Holds one compact JSON object with a member per prompt, each produced by
    // CustomPrompt::toJson.
    static inline const QString customPromptsKey = u"customPrompts"_qs;
    static inline const QString offlineModeKey = u"offlineMode"_qs;
    // Set once the login item has been registered by default, so that a user who removes
    // or disables the autostart entry keeps it that way.
    static inline const QString launchAtLoginDefaultAppliedKey = u"launchAtLoginDefaultApplied"_qs;

    using CustomPrompts = QHash<QString, CustomPrompt>;

    // `store` and `loginItems` must outlive the manager. Loads at once.
    SettingsManager(QSettings *store, LoginItemService *loginItems, QObject *parent = nullptr);

    RecordingMode recordingMode() const;
    void setRecordingMode(RecordingMode mode);
    double autoStopTimeout() const;
    void setAutoStopTimeout(double seconds);
    ToneOption selectedTone() const;
    void setSelectedTone(ToneOption tone);
    bool hasSeenOnboarding() const;
    void setHasSeenOnboarding(bool seen);
    QDateTime onboardingCompletedDate() const;
    void setOnboardingCompletedDate(const QDateTime &date);
    bool launchAtLogin() const;
    bool isOfflineModeEnabled() const;
    void setOfflineModeEnabled(bool enabled);

    // Safe to call from any thread: a snapshot taken under a lock.
    CustomPrompts customPrompts() const;
    // The overload that QML can call. It builds a CustomPrompt and replaces any prompt for the
    // same context.
    Q_INVOKABLE void setCustomPrompt(const QString &appContext, const QString &prompt, bool isEnabled = true);
    void setCustomPrompt(const CustomPrompt &prompt);
    Q_INVOKABLE void removeCustomPrompt(const QString &appContext);

    // Writes only the recording mode, the timeout and the tone. The other settings are written by
    // their setters.
    Q_INVOKABLE void saveSettings();
    Q_INVOKABLE void markOnboardingSeen();
    // Registers the login item on the first run only, and only when it is not registered yet.
    void enableLaunchAtLoginByDefault();
    // Copies the login item service's status into launchAtLogin. Does nothing without a service.
    void syncLaunchAtLoginStatus();

Q_SIGNALS:
    void recordingModeChanged();
    void autoStopTimeoutChanged();
    void selectedToneChanged();
    void hasSeenOnboardingChanged();
    void onboardingCompletedDateChanged();
    void launchAtLoginChanged();
    void isOfflineModeEnabledChanged();
    void customPromptsChanged();

private:
    void loadSettings();
    void loadCustomPrompts();
    void saveCustomPrompts();
    // Private so that only loading and the service's status set the value.
    void setLaunchAtLogin(bool enabled);
    void write(const QString &key, const QVariant &value);

    QSettings *m_store;
    // A QPointer, so a destroyed service reads as null and the launch-at-login calls return early.
    QPointer<LoginItemService> m_loginItems;

    // These defaults stay whenever the stored mode, timeout or tone is missing or does not parse.
    RecordingMode m_recordingMode = RecordingMode::manualStop;
    double m_autoStopTimeout = 3.0;
    ToneOption m_selectedTone = ToneOption::auto_;
    bool m_hasSeenOnboarding = false;
    QDateTime m_onboardingCompletedDate;
    // Replaced in loadSettings by the stored flag, which is false when absent, and then by the
    // service status.
    bool m_launchAtLogin = true;
    bool m_isOfflineModeEnabled = false;

    // Mutable so the const getter can lock it. It guards only m_customPrompts; the scalar members
    // are not protected.
    mutable QMutex m_promptsLock;
    CustomPrompts m_customPrompts;
};
