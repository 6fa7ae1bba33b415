#pragma once

#include "core/analyticsmanager.h"
#include "core/settingsmanager.h"
#include "dictation/accessibilitymanager.h"
#include "dictation/modeldownloadmanager.h"
#include "dictation/overlaymanager.h"
#include "dictation/whispermodeldownloadmanager.h"
#include "fakes/fakeaccessibilityservice.h"
#include "fakes/fakeanalyticsclient.h"
#include "fakes/fakeclipboardservice.h"
#include "fakes/fakefrontmostapplicationservice.h"
#include "fakes/fakeloginitemservice.h"
#include "fakes/fakesynthetickeyboard.h"
#include "platform/linux/hubwhisperruntime.h"
#include "stats/statsmanager.h"
#include "text/dictionarymanager.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

// The real services a dictation reaches once its words are recognised (settings, analytics,
// insertion, overlay, statistics, dictionary, model downloads) over the platform fakes, on a
// temporary INI, registered as the shared instances while the object lives.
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
    HubWhisperRuntime runtime;
    WhisperModelDownloadManager downloads { &runtime, &analytics };

    DictationServices()
    {
        SettingsManager::setShared(&settings);
        AnalyticsManager::setShared(&analytics);
        AccessibilityManager::setShared(&insertion);
        OverlayManager::setShared(&overlay);
        StatsManager::setShared(&stats);
        DictionaryManager::setShared(&dictionary);
        WhisperModelDownloadManager::setShared(&downloads);
        accessibility.trusted = true;
        insertion.checkPermission();
    }
    ~DictationServices()
    {
        WhisperModelDownloadManager::setShared(nullptr);
        DictionaryManager::setShared(nullptr);
        StatsManager::setShared(nullptr);
        OverlayManager::setShared(nullptr);
        AccessibilityManager::setShared(nullptr);
        AnalyticsManager::setShared(nullptr);
        SettingsManager::setShared(nullptr);
    }
    DictationServices(const DictationServices &) = delete;
    DictationServices &operator=(const DictationServices &) = delete;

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
