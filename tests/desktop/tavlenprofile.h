#pragma once

#include "core/appstate.h"
#include "core/settingsmanager.h"
#include "core/shortcutname.h"
#include "fakes/fakeglobalshortcutservice.h"
#include "fakes/fakeloginitemservice.h"
#include "tavlenbinary.h"

#include <QSettings>

// What a user chose before the binary starts, written into its settings folder by the same
// classes the binary reads them with.
class TavlenProfile
{
public:
    explicit TavlenProfile(const QString &configHome)
        : m_store(TavlenBinary::settingsFile(configHome), QSettings::IniFormat), m_settings(&m_store, &m_loginItems)
    { }

    QSettings &store()
    {
        return m_store;
    }
    SettingsManager &settings()
    {
        return m_settings;
    }

    void grantPermissions()
    {
        AppState(&m_store).setHasCompletedPermissions(true);
    }
    // Past the first run: the permissions granted and the onboarding screens seen.
    void skipFirstRun()
    {
        m_settings.setHasSeenOnboarding(true);
        grantPermissions();
    }
    // Stored even where it is the default, as a user's earlier choice is.
    void setRecordingMode(RecordingMode mode)
    {
        m_store.setValue(SettingsManager::recordingModeKey, rawValue(mode));
    }
    // Super+F5 for dictation chosen by the user: the test presses what the binary grabs,
    // whatever its default.
    void chooseSuperF5()
    {
        FakeGlobalShortcutService shortcuts(&m_store);
        shortcuts.registerShortcut(startVoiceRecording().name, startVoiceRecording().defaultShortcut);
        shortcuts.setShortcut(
            KeyboardShortcut { startVoiceRecording().defaultShortcut.keyCode, KeyboardShortcut::Command },
            startVoiceRecording().name);
    }

    // On disk; false when it could not be written.
    bool save()
    {
        m_store.sync();
        return m_store.status() == QSettings::NoError;
    }

private:
    QSettings m_store;
    FakeLoginItemService m_loginItems;
    SettingsManager m_settings;
};
