/*
 * The members are declared with the temporary directory and settings file first, and the shortcut
 * fake is given a pointer to that store. Members are destroyed in reverse order, so the fakes go
 * before the store, and the store goes before its directory. backends() only hands out pointers to
 * these members, so the returned struct must not outlive the FakePlatform.
 */
#pragma once

#include "app/platformbackends.h"
#include "fakes/fakeaccessibilityservice.h"
#include "fakes/fakeanalyticsclient.h"
#include "fakes/fakeaudioinputservice.h"
#include "fakes/fakeclipboardservice.h"
#include "fakes/fakefrontmostapplicationservice.h"
#include "fakes/fakeglobalshortcutservice.h"
#include "fakes/fakegooglesigninclient.h"
#include "fakes/fakeidentityservice.h"
#include "fakes/fakeloginitemservice.h"
#include "fakes/fakespeechrecognizer.h"
#include "fakes/fakesynthetickeyboard.h"
#include "fakes/fakewhisperruntime.h"

#include <QSettings>
#include <QTemporaryDir>

// Every platform backend as a fake, over a settings file of its own: what the composition root
// builds the services on in tests. Tests steer the fakes through the members.
struct FakePlatform {
    QTemporaryDir dir;
    // The file sits in the temporary directory, so each FakePlatform starts with empty settings
    // and leaves none behind.
    QSettings store { dir.filePath(QStringLiteral("Tavlen.ini")), QSettings::IniFormat };
    FakeIdentityService identity;
    FakeAnalyticsClient analyticsClient;
    FakeLoginItemService loginItem;
    FakeGlobalShortcutService shortcuts { &store };
    FakeFrontmostApplicationService frontmost;
    FakeAccessibilityService accessibility;
    FakeSyntheticKeyboard keyboard;
    FakeClipboardService clipboard;
    FakeClipboardService primarySelection;
    FakeAudioInputService audioInput;
    FakeSpeechRecognizer recognizer;
    FakeWhisperRuntime whisperRuntime;
    FakeGoogleSignInClient googleSignIn;

    // `info` and `identityInfo` stand in for the build information.
    PlatformBackends backends(const QVariantMap &info = {}, const QVariantMap &identityInfo = {})
    {
        return PlatformBackends {
            .store = &store,
            .identity = &identity,
            .analyticsClient = &analyticsClient,
            .loginItem = &loginItem,
            .shortcuts = &shortcuts,
            .frontmost = &frontmost,
            .accessibility = &accessibility,
            .keyboard = &keyboard,
            .clipboard = &clipboard,
            .primarySelection = &primarySelection,
            .audioInput = &audioInput,
            .recognizer = &recognizer,
            .whisperRuntime = &whisperRuntime,
            .googleSignIn = &googleSignIn,
            .servicesBus = QDBusConnection(QStringLiteral("not-connected")),
            .info = info,
            .identityInfo = identityInfo,
        };
    }
};
