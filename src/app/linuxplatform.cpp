/*
 * Builds the Linux backends as owned members in declaration order, with the QSettings store first,
 * and backends() hands them out as a PlatformBackends of non-owning pointers plus values read at
 * each call. shutDown acts on the accessibility client, while flush acts on the analytics client
 * and the store.
 */
#include "linuxplatform.h"

#include "platform/buildinfo.h"
#include "platform/desktopcompositor.h"
#include "platform/linux/atspiaccessibilityservice.h"
#include "platform/linux/firebaseidentityservice.h"
#include "platform/linux/httpanalyticsclient.h"
#include "platform/linux/hubwhisperruntime.h"
#include "platform/linux/loopbackgooglesigninclient.h"
#include "platform/linux/processspeechrecognizer.h"
#include "platform/linux/pulseaudioinputservice.h"
#include "platform/linux/qtclipboardservice.h"
#include "platform/linux/x11frontmostapplicationservice.h"
#include "platform/linux/x11globalshortcutservice.h"
#include "platform/linux/xdgautostartloginitem.h"
#include "platform/linux/xtestsynthetickeyboard.h"

#include <QCoreApplication>

namespace
{
ProcessSpeechRecognizer::Options recognizerOptions()
{
    ProcessSpeechRecognizer::Options options;
    // Test only: a load that hangs is given up on sooner than a busy machine needs.
    bool set = false;
    // The variable counts only when it is set and parses as an integer above zero; for example
    // "1500" gives a 1.5 s bound, while "0", "-5" or "abc" keep the default loadBound.
    const int loadBoundMs = qEnvironmentVariableIntValue("TAVLEN_TEST_RECOGNIZER_LOAD_BOUND_MS", &set);
    if (set && loadBoundMs > 0) {
        options.loadBound = std::chrono::milliseconds(loadBoundMs);
    }
    return options;
}
} // namespace

// m_store is declared first, so it is built before the analytics client and the shortcut service
// that take its address.
LinuxPlatform::LinuxPlatform()
    : m_identity(std::make_unique<FirebaseIdentityService>())
    , m_analyticsClient(std::make_unique<HttpAnalyticsClient>(
          HttpAnalyticsClient::Options { .apiKey = HttpAnalyticsClient::defaultApiKey(),
              .endpoint = HttpAnalyticsClient::endpointFromEnvironment(),
              .queueFile = HttpAnalyticsClient::defaultQueueFile(),
              .settings = &m_store,
              .appVersion = QCoreApplication::applicationVersion() }))
    , m_loginItem(std::make_unique<XdgAutostartLoginItem>(u"tavlen"_qs, QCoreApplication::applicationFilePath()))
    , m_shortcuts(std::make_unique<X11GlobalShortcutService>(&m_store))
    , m_frontmost(std::make_unique<X11FrontmostApplicationService>())
    , m_accessibility(std::make_unique<AtspiAccessibilityService>())
    , m_keyboard(std::make_unique<XTestSyntheticKeyboard>())
    , m_clipboard(std::make_unique<QtClipboardService>())
    , m_primarySelection(std::make_unique<QtClipboardService>(QClipboard::Selection))
    , m_audioInput(std::make_unique<PulseAudioInputService>())
    , m_recognizer(std::make_unique<ProcessSpeechRecognizer>(recognizerOptions()))
    , m_whisperRuntime(std::make_unique<HubWhisperRuntime>())
    , m_googleSignIn(std::make_unique<LoopbackGoogleSignInClient>(LoopbackGoogleSignInClient::Options {
          .clientSecret = BuildInfo::identityServiceInfo().value(u"CLIENT_SECRET"_qs).toString() }))
{ }

// Defaulted here, where the forward-declared member types are complete, so that the unique_ptr
// members can be destroyed.
LinuxPlatform::~LinuxPlatform() = default;

PlatformBackends LinuxPlatform::backends()
{
    // The compositor check, the session bus and both info maps are read on each call, so two calls
    // can return different values.
    return PlatformBackends {
        .store = &m_store,
        .identity = m_identity.get(),
        .analyticsClient = m_analyticsClient.get(),
        .loginItem = m_loginItem.get(),
        .shortcuts = m_shortcuts.get(),
        .frontmost = m_frontmost.get(),
        .accessibility = m_accessibility.get(),
        .keyboard = m_keyboard.get(),
        .clipboard = m_clipboard.get(),
        .primarySelection = m_primarySelection.get(),
        .audioInput = m_audioInput.get(),
        .recognizer = m_recognizer.get(),
        .whisperRuntime = m_whisperRuntime.get(),
        .googleSignIn = m_googleSignIn.get(),
        .desktopComposites = DesktopCompositor::isRunning(),
        .servicesBus = QDBusConnection::sessionBus(),
        .info = BuildInfo::mainInfo(),
        .identityInfo = BuildInfo::identityServiceInfo(),
    };
}

void LinuxPlatform::shutDown()
{
    m_accessibility->shutDown();
}

// Sending comes before persisting, and the settings store is then written to disk at once rather
// than whenever QSettings would do it.
void LinuxPlatform::flush()
{
    m_analyticsClient->flush();
    m_analyticsClient->persist();
    m_store.sync();
}
