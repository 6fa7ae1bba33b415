#pragma once

#include "core/modeltypes.h"
#include "core/sharedinstance.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QVariant>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <optional>

class QSettings;
class SettingsManager;

// Whether this installation has finished the first-run demonstration, the tone it ended with,
// and the per-context sample texts the demonstration produced. GUI thread only.
class UserOnboardingManager : public QObject, public SharedInstance<UserOnboardingManager>
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool isFirstTimeUser READ isFirstTimeUser NOTIFY isFirstTimeUserChanged FINAL)
    Q_PROPERTY(bool hasCompletedOnboarding READ hasCompletedOnboarding NOTIFY hasCompletedOnboardingChanged FINAL)
    // A Model::ToneOption number, or null while no onboarding tone is set.
    Q_PROPERTY(
        QVariant selectedToneFromOnboarding READ selectedToneValue NOTIFY selectedToneFromOnboardingChanged FINAL)
    // AppContext raw value -> sample text. Writable: the results sheet empties it for another try.
    Q_PROPERTY(
        QVariantMap contextResults READ contextResultsMap WRITE assignContextResults NOTIFY contextResultsChanged FINAL)
    Q_PROPERTY(bool isLoadingResults READ isLoadingResults NOTIFY isLoadingResultsChanged FINAL)

public:
    static inline const QString hasCompletedOnboardingKey = u"hasCompletedOnboarding"_qs;
    static inline const QString onboardingCompletedDateKey = u"onboardingCompletedDate"_qs;
    static inline const QString selectedToneKey = u"selectedToneFromOnboarding"_qs;

    using ContextResults = QHash<AppContext, QString>;

    // `store` and `settings` must outlive the manager. Reads the stored state at once.
    UserOnboardingManager(QSettings *store, SettingsManager *settings, QObject *parent = nullptr);
    ~UserOnboardingManager() override;

    bool isFirstTimeUser() const;
    bool hasCompletedOnboarding() const;
    std::optional<ToneOption> selectedToneFromOnboarding() const;
    QVariant selectedToneValue() const;
    ContextResults contextResults() const;
    QVariantMap contextResultsMap() const;
    bool isLoadingResults() const;

    // Direct assignment, as "Try Another" does; does not touch the loading flag.
    void assignContextResults(const ContextResults &results);
    void assignContextResults(const QVariantMap &results);

    // Starts a preview request: loading, earlier results emptied. Returns the request's number,
    // which its results must carry.
    Q_INVOKABLE int beginLoadingResults();
    // The results of request `request`, stored unchanged, and loading ends. Only the newest
    // request counts: results of an older one arrive late and are dropped (returns false), so a
    // slow stale request never replaces newer results.
    bool setContextResults(const ContextResults &results, int request);
    // QML form: keys are AppContext raw values; other keys are dropped.
    Q_INVOKABLE bool setContextResults(const QVariantMap &results, int request);

    Q_INVOKABLE void completeOnboarding();
    Q_INVOKABLE void skipOnboarding();

    static ContextResults contextResultsFromMap(const QVariantMap &map);
    static QVariantMap contextResultsToMap(const ContextResults &results);

Q_SIGNALS:
    void isFirstTimeUserChanged();
    void hasCompletedOnboardingChanged();
    void selectedToneFromOnboardingChanged();
    void contextResultsChanged();
    void isLoadingResultsChanged();

private:
    void setSelectedTone(ToneOption tone);
    void setLoading(bool loading);

    QSettings *m_store;
    QPointer<SettingsManager> m_settings;
    bool m_isFirstTimeUser = true;
    bool m_hasCompletedOnboarding = false;
    std::optional<ToneOption> m_selectedToneFromOnboarding;
    ContextResults m_contextResults;
    bool m_isLoadingResults = false;
    int m_latestRequest = 0;
};
