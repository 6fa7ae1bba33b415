#pragma once

#include "core/analyticsmanager.h"
#include "core/settingsmanager.h"
#include "dictation/engines/whisperpreload.h"
#include "dictation/insertion/accessibilitymanager.h"
#include "dictation/modeldownloadmanager.h"
#include "dictation/overlay/overlaymanager.h"
#include "dictation/session/audiomanager.h"
#include "dictation/whispermodeldownloadmanager.h"
#include "fakes/fakeaccessibilityservice.h"
#include "fakes/fakeanalyticsclient.h"
#include "fakes/fakeclipboardservice.h"
#include "fakes/fakefrontmostapplicationservice.h"
#include "fakes/fakeloginitemservice.h"
#include "fakes/fakesynthetickeyboard.h"
#include "fakes/fakewhisperruntime.h"
#include "stats/statsmanager.h"
#include "text/dictionarymanager.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

// The real services a dictation reaches once its words are recognised (settings, analytics,
// insertion, overlay, statistics, dictionary, model downloads, the preload flag) over the
// platform fakes, on a temporary INI; `peers()` hands them to a dictation controller.
struct DictationServices {
    QTemporaryDir dir;
    QSettings store { dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat };
    FakeLoginItemService loginItems;
    SettingsManager settings { &store, &loginItems };
    FakeAnalyticsClient analyticsClient;
    AnalyticsManager analytics { &analyticsClient };
    FakeFrontmostApplicationService frontmost;
    FakeAccessibilityService accessibility;
    FakeSyntheticKeyboard keyboard;
    FakeClipboardService clipboard;
    AccessibilityManager insertion { &frontmost, &accessibility, &keyboard, &clipboard };
    OverlayManager overlay { &settings };
    StatsManager stats { &store };
    DictionaryManager dictionary { &store, [] {
                                      return QString();
                                  } };
    FakeWhisperRuntime runtime;
    WhisperModelDownloadManager downloads { &runtime, &analytics };
    WhisperPreload preload { nullptr };

    DictationServices()
    {
        accessibility.trusted = true;
        insertion.checkPermission();
    }
    DictationServices(const DictationServices &) = delete;
    DictationServices &operator=(const DictationServices &) = delete;

    // These services as a controller's peers; the caller adds the platform services and the
    // engine manager.
    AudioManager::Peers peers()
    {
        return AudioManager::Peers { .frontmost = &frontmost,
            .settings = &settings,
            .analytics = &analytics,
            .accessibility = &insertion,
            .overlay = &overlay,
            .dictionary = &dictionary,
            .stats = &stats,
            .downloads = &downloads,
            .preload = &preload };
    }

    // An empty, writable text field as the accessibility service reports it.
    static FakeAccessibleElement textField()
    {
        FakeAccessibleElement field;
        field.roleValue = QStringLiteral("AXTextField");
        field.text = QString();
        field.range = TextRange { 0, 0 };
        field.selectedTextSettable = true;
        field.editable = true;
        return field;
    }

    // Puts the lightweight Whisper model's folder on disk, or takes it away.
    static bool setModelOnDisk(bool present)
    {
        const QString folder = ModelDownloadManager::modelFolder(ModelDownloadManager::WhisperModel::lightweight);
        QDir(folder).removeRecursively();
        if (!present) {
            return true;
        }
        QFile file(folder + QStringLiteral("/config.json"));
        return QDir().mkpath(folder) && file.open(QIODevice::WriteOnly);
    }
};
