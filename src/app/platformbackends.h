#pragma once

#include <QDBusConnection>
#include <QVariantMap>

class AccessibilityService;
class AnalyticsClient;
class AudioInputService;
class ClipboardService;
class FrontmostApplicationService;
class GlobalShortcutService;
class GoogleSignInClient;
class IdentityService;
class LoginItemService;
class QSettings;
class SpeechRecognizer;
class SyntheticKeyboardService;
class WhisperRuntime;

// What the services run on: one implementation of each platform interface (the Linux classes
// in the application, the fakes in tests) and the user's settings store. The caller owns them;
// they must outlive the services built over them.
struct PlatformBackends {
    QSettings *store = nullptr;
    IdentityService *identity = nullptr;
    AnalyticsClient *analyticsClient = nullptr;
    LoginItemService *loginItem = nullptr;
    GlobalShortcutService *shortcuts = nullptr;
    FrontmostApplicationService *frontmost = nullptr;
    AccessibilityService *accessibility = nullptr;
    SyntheticKeyboardService *keyboard = nullptr;
    ClipboardService *clipboard = nullptr;
    // The PRIMARY selection, from which some terminals paste (Shift+Insert in xterm).
    ClipboardService *primarySelection = nullptr;
    AudioInputService *audioInput = nullptr;
    SpeechRecognizer *recognizer = nullptr;
    WhisperRuntime *whisperRuntime = nullptr;
    GoogleSignInClient *googleSignIn = nullptr;
    // Whether the desktop composites windows (the overlay is translucent only then).
    bool desktopComposites = false;
    // Where the Services provider is offered; an unconnected bus offers nothing.
    QDBusConnection servicesBus { QString() };
    // The application's build information and the identity service's list.
    QVariantMap info;
    QVariantMap identityInfo;
};
