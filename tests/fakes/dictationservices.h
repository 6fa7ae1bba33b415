#pragma once

#include "app/dependencycontainer.h"
#include "core/analyticsmanager.h"
#include "core/settingsmanager.h"
#include "dictation/engines/whisperpreload.h"
#include "dictation/insertion/accessibilitymanager.h"
#include "dictation/modeldownloadmanager.h"
#include "dictation/overlay/overlaymanager.h"
#include "dictation/session/audiomanager.h"
#include "dictation/whispermodeldownloadmanager.h"
#include "fakes/fakeplatform.h"
#include "stats/statsmanager.h"
#include "text/dictionarymanager.h"

#include <QDir>
#include <QFile>

// The real services a dictation reaches once its words are recognised (settings, analytics,
// insertion, overlay, statistics, dictionary, model downloads, the preload flag), as the
// composition root builds them over the platform fakes; `peers()` hands them to a dictation
// controller of the test's own. The container's own controller stays idle: it listens to
// `platform.shortcuts`, which the tests' controllers do not use.
struct DictationServices {
    FakePlatform platform;
    DefaultDependencyContainer container { platform.backends() };
    // The names the tests reach the fakes and services by.
    QSettings &store = platform.store;
    FakeAnalyticsClient &analyticsClient = platform.analyticsClient;
    FakeFrontmostApplicationService &frontmost = platform.frontmost;
    FakeAccessibilityService &accessibility = platform.accessibility;
    FakeSyntheticKeyboard &keyboard = platform.keyboard;
    FakeClipboardService &clipboard = platform.clipboard;
    FakeWhisperRuntime &runtime = platform.whisperRuntime;
    SettingsManager &settings = *container.settingsManager();
    AnalyticsManager &analytics = *container.analytics();
    AccessibilityManager &insertion = *container.accessibility();
    OverlayManager &overlay = *container.overlayManager();
    StatsManager &stats = *container.stats();
    DictionaryManager &dictionary = *container.dictionary();
    WhisperModelDownloadManager &downloads = *container.modelDownloads();
    WhisperPreload &preload = *container.whisperPreload();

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
