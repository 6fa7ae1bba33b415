#pragma once

#include "platformbackends.h"

#include <QSettings>
#include <memory>

class AtspiAccessibilityService;
class FirebaseIdentityService;
class HttpAnalyticsClient;
class HubWhisperRuntime;
class LoopbackGoogleSignInClient;
class ProcessSpeechRecognizer;
class PulseAudioInputService;
class QtClipboardService;
class X11FrontmostApplicationService;
class X11GlobalShortcutService;
class XdgAutostartLoginItem;
class XTestSyntheticKeyboard;

// The Linux desktop's backends (X11, AT-SPI, PulseAudio, PocketSphinx, the identity and
// analytics services over HTTP) and the user's settings store, made in start-up order.
class LinuxPlatform
{
public:
    LinuxPlatform();
    ~LinuxPlatform();

    PlatformBackends backends();

    // Ends the accessibility client's thread; before the services and views that read it go.
    void shutDown();
    // Sends queued analytics and stores what remains; before the event loop ends.
    void flush();

private:
    QSettings m_store;
    std::unique_ptr<FirebaseIdentityService> m_identity;
    std::unique_ptr<HttpAnalyticsClient> m_analyticsClient;
    std::unique_ptr<XdgAutostartLoginItem> m_loginItem;
    std::unique_ptr<X11GlobalShortcutService> m_shortcuts;
    std::unique_ptr<X11FrontmostApplicationService> m_frontmost;
    std::unique_ptr<AtspiAccessibilityService> m_accessibility;
    std::unique_ptr<XTestSyntheticKeyboard> m_keyboard;
    std::unique_ptr<QtClipboardService> m_clipboard;
    std::unique_ptr<QtClipboardService> m_primarySelection;
    std::unique_ptr<PulseAudioInputService> m_audioInput;
    // PocketSphinx in a process of its own, so its failed checks cannot end Tavlen.
    std::unique_ptr<ProcessSpeechRecognizer> m_recognizer;
    std::unique_ptr<HubWhisperRuntime> m_whisperRuntime;
    // Google sign-in in the system browser; the account view model drives it.
    std::unique_ptr<LoopbackGoogleSignInClient> m_googleSignIn;
};
