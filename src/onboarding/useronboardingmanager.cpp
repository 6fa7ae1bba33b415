/*
 * Keeps the onboarding-completed flag and the onboarding tone, which are read from QSettings at
 * construction and written back on completion. It also holds the per-context sample texts of the
 * preview and their loading flag. Preview requests are numbered: beginLoadingResults bumps the
 * counter, empties the results and sets loading, and setContextResults accepts only the current
 * number. completeOnboarding and skipOnboarding announce the flag changes, persist them, and push
 * the auto tone and the onboarding-seen mark to the SettingsManager when one is present.
 */
#include "useronboardingmanager.h"

#include "core/settingsmanager.h"
#include "core/storedflag.h"

#include <QDateTime>
#include <QSettings>

namespace
{
std::optional<ToneOption> storedTone(const QVariant &value)
{
    // A one-element list would read back as its element: only plain text is a raw value.
    if (!value.isValid() || value.typeId() == QMetaType::QStringList || value.typeId() == QMetaType::QVariantList) {
        return std::nullopt;
    }
    return toneOptionFromRaw(value.toString());
}
}

UserOnboardingManager::UserOnboardingManager(QSettings *store, SettingsManager *settings, QObject *parent)
    : QObject(parent), m_store(store), m_settings(settings)
{
    // A missing or unreadable flag counts as not completed, so a fresh install starts as a
    // first-time user.
    m_hasCompletedOnboarding = storedFlag(m_store->value(hasCompletedOnboardingKey)).value_or(false);
    m_isFirstTimeUser = !m_hasCompletedOnboarding;
    m_selectedToneFromOnboarding = storedTone(m_store->value(selectedToneKey));
}

UserOnboardingManager::~UserOnboardingManager()
{
    releaseShared(this);
}

bool UserOnboardingManager::isFirstTimeUser() const
{
    return m_isFirstTimeUser;
}

bool UserOnboardingManager::hasCompletedOnboarding() const
{
    return m_hasCompletedOnboarding;
}

std::optional<ToneOption> UserOnboardingManager::selectedToneFromOnboarding() const
{
    return m_selectedToneFromOnboarding;
}

QVariant UserOnboardingManager::selectedToneValue() const
{
    // Gives a null QVariant while no tone is set, which QML sees as null.
    return m_selectedToneFromOnboarding ? QVariant::fromValue(*m_selectedToneFromOnboarding) : QVariant();
}

UserOnboardingManager::ContextResults UserOnboardingManager::contextResults() const
{
    return m_contextResults;
}

QVariantMap UserOnboardingManager::contextResultsMap() const
{
    return contextResultsToMap(m_contextResults);
}

bool UserOnboardingManager::isLoadingResults() const
{
    return m_isLoadingResults;
}

UserOnboardingManager::ContextResults UserOnboardingManager::contextResultsFromMap(const QVariantMap &map)
{
    ContextResults results;
    for (auto it = map.begin(); it != map.end(); ++it) {
        // Keys that name no AppContext are dropped silently. Values go through toString, so a
        // value that is not text becomes whatever that conversion gives.
        if (const auto context = appContextFromRaw(it.key())) {
            results.insert(*context, it.value().toString());
        }
    }
    return results;
}

QVariantMap UserOnboardingManager::contextResultsToMap(const ContextResults &results)
{
    QVariantMap map;
    for (auto it = results.begin(); it != results.end(); ++it) {
        map.insert(rawValue(it.key()), it.value());
    }
    return map;
}

void UserOnboardingManager::assignContextResults(const ContextResults &results)
{
    // Equal results emit nothing, so emptying results that are already empty in
    // beginLoadingResults stays quiet.
    if (m_contextResults == results) {
        return;
    }
    m_contextResults = results;
    Q_EMIT contextResultsChanged();
}

void UserOnboardingManager::assignContextResults(const QVariantMap &results)
{
    assignContextResults(contextResultsFromMap(results));
}

void UserOnboardingManager::setLoading(bool loading)
{
    if (m_isLoadingResults == loading) {
        return;
    }
    m_isLoadingResults = loading;
    Q_EMIT isLoadingResultsChanged();
}

int UserOnboardingManager::beginLoadingResults()
{
    // Each call supersedes any earlier request. For example, if requests 1 and 2 were started and
    // results for 1 then arrive, setContextResults(…, 1) returns false and loading stays on until
    // request 2 answers.
    ++m_latestRequest;
    setLoading(true);
    assignContextResults(ContextResults());
    return m_latestRequest;
}

bool UserOnboardingManager::setContextResults(const ContextResults &results, int request)
{
    if (request != m_latestRequest) {
        return false;
    }
    // Results are assigned before loading ends, so a view reacting to the loading flag already
    // sees them.
    assignContextResults(results);
    setLoading(false);
    return true;
}

bool UserOnboardingManager::setContextResults(const QVariantMap &results, int request)
{
    return setContextResults(contextResultsFromMap(results), request);
}

void UserOnboardingManager::setSelectedTone(ToneOption tone)
{
    if (m_selectedToneFromOnboarding == tone) {
        return;
    }
    m_selectedToneFromOnboarding = tone;
    Q_EMIT selectedToneFromOnboardingChanged();
}

void UserOnboardingManager::completeOnboarding()
{
    // Both flags change before either is announced: no observer sees them disagree.
    const bool completedChanged = !m_hasCompletedOnboarding;
    const bool firstTimeChanged = m_isFirstTimeUser;
    m_hasCompletedOnboarding = true;
    m_isFirstTimeUser = false;
    if (completedChanged) {
        Q_EMIT hasCompletedOnboardingChanged();
    }
    if (firstTimeChanged) {
        Q_EMIT isFirstTimeUserChanged();
    }

    // Storage is written after the signals, on every call even when onboarding was already
    // completed, and the date is overwritten each time.
    m_store->setValue(hasCompletedOnboardingKey, true);
    m_store->setValue(onboardingCompletedDateKey, QDateTime::currentDateTime());
    // Only a missing tone is stored here. A tone chosen during onboarding stays in memory and is
    // not written by this method.
    if (!m_selectedToneFromOnboarding) {
        setSelectedTone(ToneOption::auto_);
        m_store->setValue(selectedToneKey, rawValue(ToneOption::auto_));
    }
    m_store->sync();

    // The settings side always receives auto, whatever tone the onboarding held.
    if (m_settings) {
        m_settings->setSelectedTone(ToneOption::auto_);
        m_settings->markOnboardingSeen();
    }
}

void UserOnboardingManager::skipOnboarding()
{
    // Not stored here; completeOnboarding then finds a tone and stores none either.
    setSelectedTone(ToneOption::auto_);
    if (m_settings) {
        m_settings->setSelectedTone(ToneOption::auto_);
    }
    completeOnboarding();
}
