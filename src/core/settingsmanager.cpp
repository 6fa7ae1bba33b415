/*
 * Loads the user's settings from a QSettings store while the manager is being built, tidies what
 * it read and writes it back, then writes every later change to the store and syncs at once.
 * Scalar settings live in members with change signals, and setters compare first, so a write and a
 * signal happen only on a real change. Custom prompts are a mutex-guarded hash stored under one
 * key as a compact JSON object. The launch-at-login value follows the login item service's status
 * whenever a service is present.
 */
#include "settingsmanager.h"

#include "platform/loginitemservice.h"
#include "storedflag.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <cmath>

namespace
{
// INI hands every scalar back as text, so parse rather than test the stored type.
std::optional<double> storedDouble(const QVariant &value)
{
    if (!value.isValid()) {
        return std::nullopt;
    }
    bool ok = false;
    const double number = value.toString().trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(number)) {
        return std::nullopt;
    }
    return number;
}

QString storedText(const QVariant &value)
{
    // A one-element list or a number is no raw value; only plain text counts.
    if (value.typeId() == QMetaType::QStringList || value.typeId() == QMetaType::QVariantList) {
        return {};
    }
    return value.toString();
}
}

// Loading runs inside the constructor, so any change signals it emits reach no connection yet.
SettingsManager::SettingsManager(QSettings *store, LoginItemService *loginItems, QObject *parent)
    : QObject(parent), m_store(store), m_loginItems(loginItems)
{
    loadSettings();
}

void SettingsManager::write(const QString &key, const QVariant &value)
{
    // An invalid QVariant removes the key instead of storing an empty entry. Both loadSettings and
    // the setters use it to clear the completion date.
    if (value.isValid()) {
        m_store->setValue(key, value);
    } else {
        m_store->remove(key);
    }
    m_store->sync();
}

void SettingsManager::loadSettings()
{
    // Every key is read before anything is written back: writing the mode first would
    // overwrite the stored timeout and tone with their defaults before they are read.
    const auto mode = recordingModeFromRaw(storedText(m_store->value(recordingModeKey)));
    const auto timeout = storedDouble(m_store->value(autoStopTimeoutKey));
    const auto tone = toneOptionFromRaw(storedText(m_store->value(selectedToneKey)));
    const bool seen = storedFlag(m_store->value(hasSeenOnboardingKey)).value_or(false);
    const QVariant storedDate = m_store->value(onboardingCompletedDateKey);
    const bool launch = storedFlag(m_store->value(launchAtLoginKey)).value_or(false);
    const bool offline = storedFlag(m_store->value(offlineModeKey)).value_or(false);

    // Set when any one of the three parsed. It decides whether saveSettings rewrites them all,
    // filling the others with defaults. If none parsed, their stored entries are left as they are.
    bool validModeTimeoutOrTone = false;
    if (mode) {
        m_recordingMode = *mode;
        validModeTimeoutOrTone = true;
    }
    // Zero and negative timeouts are ignored, so a stored "0" keeps the default of 3 seconds.
    if (timeout && *timeout > 0) {
        m_autoStopTimeout = *timeout;
        validModeTimeoutOrTone = true;
    }
    if (tone) {
        m_selectedTone = *tone;
        validModeTimeoutOrTone = true;
    }
    m_hasSeenOnboarding = seen;
    // Only a value that comes back as a QDateTime counts. Text or any other type becomes the null
    // date.
    m_onboardingCompletedDate = storedDate.typeId() == QMetaType::QDateTime ? storedDate.toDateTime() : QDateTime();
    if (!m_onboardingCompletedDate.isValid()) {
        m_onboardingCompletedDate = {};
    }
    m_launchAtLogin = launch;
    m_isOfflineModeEnabled = offline;

    if (validModeTimeoutOrTone) {
        saveSettings();
    }
    // Writing the normalized values back replaces a malformed flag with false and removes a stored
    // date that was not a valid QDateTime.
    write(hasSeenOnboardingKey, m_hasSeenOnboarding);
    write(onboardingCompletedDateKey,
        m_onboardingCompletedDate.isValid() ? QVariant(m_onboardingCompletedDate) : QVariant());
    write(launchAtLoginKey, m_launchAtLogin);
    // Runs after the stored flag is written, so the service's actual status overrides it.
    // setLaunchAtLogin writes again only when the two differ.
    syncLaunchAtLoginStatus();
    write(offlineModeKey, m_isOfflineModeEnabled);
    loadCustomPrompts();
}

void SettingsManager::saveSettings()
{
    // The enumerations are stored as raw strings so that the from...() parsers in loadSettings can
    // read them back. The double comes back as text, which is why storedDouble parses it.
    m_store->setValue(recordingModeKey, rawValue(m_recordingMode));
    m_store->setValue(autoStopTimeoutKey, m_autoStopTimeout);
    m_store->setValue(selectedToneKey, rawValue(m_selectedTone));
    m_store->sync();
}

RecordingMode SettingsManager::recordingMode() const
{
    return m_recordingMode;
}

void SettingsManager::setRecordingMode(RecordingMode mode)
{
    if (m_recordingMode == mode) {
        return;
    }
    m_recordingMode = mode;
    saveSettings();
    Q_EMIT recordingModeChanged();
}

double SettingsManager::autoStopTimeout() const
{
    return m_autoStopTimeout;
}

void SettingsManager::setAutoStopTimeout(double seconds)
{
    // NaN, infinity, zero and negative values are dropped with no write and no signal, just like
    // an unchanged value.
    if (!std::isfinite(seconds) || seconds <= 0 || m_autoStopTimeout == seconds) {
        return;
    }
    m_autoStopTimeout = seconds;
    saveSettings();
    Q_EMIT autoStopTimeoutChanged();
}

ToneOption SettingsManager::selectedTone() const
{
    return m_selectedTone;
}

void SettingsManager::setSelectedTone(ToneOption tone)
{
    if (m_selectedTone == tone) {
        return;
    }
    m_selectedTone = tone;
    saveSettings();
    Q_EMIT selectedToneChanged();
}

bool SettingsManager::hasSeenOnboarding() const
{
    return m_hasSeenOnboarding;
}

void SettingsManager::setHasSeenOnboarding(bool seen)
{
    if (m_hasSeenOnboarding == seen) {
        return;
    }
    m_hasSeenOnboarding = seen;
    write(hasSeenOnboardingKey, seen);
    Q_EMIT hasSeenOnboardingChanged();
}

QDateTime SettingsManager::onboardingCompletedDate() const
{
    return m_onboardingCompletedDate;
}

void SettingsManager::setOnboardingCompletedDate(const QDateTime &date)
{
    if (m_onboardingCompletedDate == date) {
        return;
    }
    m_onboardingCompletedDate = date;
    write(onboardingCompletedDateKey, date.isValid() ? QVariant(date) : QVariant());
    Q_EMIT onboardingCompletedDateChanged();
}

bool SettingsManager::launchAtLogin() const
{
    return m_launchAtLogin;
}

void SettingsManager::setLaunchAtLogin(bool enabled)
{
    if (m_launchAtLogin == enabled) {
        return;
    }
    m_launchAtLogin = enabled;
    write(launchAtLoginKey, enabled);
    Q_EMIT launchAtLoginChanged();
}

bool SettingsManager::isOfflineModeEnabled() const
{
    return m_isOfflineModeEnabled;
}

void SettingsManager::setOfflineModeEnabled(bool enabled)
{
    if (m_isOfflineModeEnabled == enabled) {
        return;
    }
    m_isOfflineModeEnabled = enabled;
    write(offlineModeKey, enabled);
    Q_EMIT isOfflineModeEnabledChanged();
}

SettingsManager::CustomPrompts SettingsManager::customPrompts() const
{
    QMutexLocker lock(&m_promptsLock);
    return m_customPrompts;
}

void SettingsManager::setCustomPrompt(const QString &appContext, const QString &prompt, bool isEnabled)
{
    setCustomPrompt(CustomPrompt { appContext, prompt, isEnabled });
}

void SettingsManager::setCustomPrompt(const CustomPrompt &prompt)
{
    {
        QMutexLocker lock(&m_promptsLock);
        // insert replaces any prompt already stored for the same context. The signal fires even
        // when the new prompt equals the old one.
        m_customPrompts.insert(prompt.appContext, prompt);
    }
    // Saving happens after the lock is released: saveCustomPrompts takes the same non-recursive
    // mutex, and calling it while holding the lock would deadlock.
    saveCustomPrompts();
    Q_EMIT customPromptsChanged();
}

void SettingsManager::removeCustomPrompt(const QString &appContext)
{
    bool removed;
    {
        QMutexLocker lock(&m_promptsLock);
        removed = m_customPrompts.remove(appContext) > 0;
    }
    // The prompts are written back even when nothing was removed, but the signal fires only after
    // an actual removal.
    saveCustomPrompts();
    if (removed) {
        Q_EMIT customPromptsChanged();
    }
}

void SettingsManager::loadCustomPrompts()
{
    const QVariant stored = m_store->value(customPromptsKey);
    // With no stored key the hash stays empty and the store is not touched.
    if (!stored.isValid()) {
        return;
    }
    QJsonParseError error {};
    const auto document = QJsonDocument::fromJson(stored.toByteArray(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return; // keep the stored bytes for the next deliberate write
    }
    CustomPrompts prompts;
    const auto object = document.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        auto prompt = CustomPrompt::fromJson(it.value());
        // A single entry that fails CustomPrompt::fromJson aborts the whole load: the hash stays
        // empty and the stored value is not rewritten.
        if (!prompt) {
            return;
        }
        // Entries are keyed by their JSON member name, the same key saveCustomPrompts writes.
        prompts.insert(it.key(), *prompt);
    }
    {
        QMutexLocker lock(&m_promptsLock);
        m_customPrompts = std::move(prompts);
    }
    // Rewrites what was read in the compact form that saveCustomPrompts produces.
    saveCustomPrompts();
    Q_EMIT customPromptsChanged();
}

void SettingsManager::saveCustomPrompts()
{
    QJsonObject object;
    {
        QMutexLocker lock(&m_promptsLock);
        for (auto it = m_customPrompts.cbegin(); it != m_customPrompts.cend(); ++it) {
            object.insert(it.key(), it.value().toJson());
        }
    }
    // Stored as a byte array, which loadCustomPrompts reads back with toByteArray().
    write(customPromptsKey, QJsonDocument(object).toJson(QJsonDocument::Compact));
}

void SettingsManager::markOnboardingSeen()
{
    setHasSeenOnboarding(true);
    // The flag is set before the date. Each setter writes and signals on its own.
    setOnboardingCompletedDate(QDateTime::currentDateTime());
}

void SettingsManager::enableLaunchAtLoginByDefault()
{
    // Once the applied flag is stored, this never runs again. Without a service it returns before
    // setting that flag, so the default is still pending for a later call.
    if (!m_loginItems || storedFlag(m_store->value(launchAtLoginDefaultAppliedKey)).value_or(false)) {
        return;
    }
    // Only an item that is not registered gets registered, so any other status is left as the user
    // set it. The applied flag is stored in every case.
    if (m_loginItems->status() == LoginItemService::Status::notRegistered) {
        write(launchAtLoginKey, true);
        m_loginItems->registerApplication(); // a failure is dropped: nothing to tell the user
    }
    write(launchAtLoginDefaultAppliedKey, true);
}

void SettingsManager::syncLaunchAtLoginStatus()
{
    if (!m_loginItems) {
        return;
    }
    // Only the enabled status counts as true; every other status turns the setting off.
    setLaunchAtLogin(m_loginItems->status() == LoginItemService::Status::enabled);
}
