#include "accessibilitymanager.h"

#include "platform/accessibilityservice.h"
#include "platform/clipboardservice.h"
#include "platform/synthetickeyboard.h"

#include <QCoro/QCoroTimer>
#include <QJSEngine>
#include <QLoggingCategory>
#include <algorithm>

namespace
{
// Internal linkage: other areas define categories of the same layer in their own files.
Q_LOGGING_CATEGORY(lcInsertion, "tavlen.dictation")
}

AccessibilityManager::AccessibilityManager(FrontmostApplicationService *frontmost, AccessibilityService *accessibility,
    SyntheticKeyboardService *keyboard, ClipboardService *clipboard, QObject *parent)
    : QObject(parent)
    , m_frontmost(frontmost)
    , m_accessibility(accessibility)
    , m_keyboard(keyboard)
    , m_clipboard(clipboard)
{
    checkPermission();
}

AccessibilityManager::~AccessibilityManager()
{
    releaseShared(this);
}

bool AccessibilityManager::isAuthorized() const
{
    return m_isAuthorized;
}

bool AccessibilityManager::hasResolvedAuthorizationStatus() const
{
    return m_hasResolvedAuthorizationStatus;
}

bool AccessibilityManager::isPermissionPolling() const
{
    return m_permissionPollTimer != nullptr;
}

void AccessibilityManager::checkPermission()
{
    runTrustCheck(false);
}

void AccessibilityManager::requestPermission()
{
    runTrustCheck(true);
}

QCoro::Task<> AccessibilityManager::runTrustCheck(bool withPrompt)
{
    QPointer<AccessibilityManager> self(this);
    bool trusted = false;
    if (withPrompt) {
        trusted = co_await m_accessibility->requestTrust();
    } else {
        trusted = co_await m_accessibility->isProcessTrusted();
    }
    if (!self) {
        co_return;
    }
    publishTrust(trusted);
    if (trusted) {
        stopPermissionPolling();
    } else if (withPrompt) {
        startPermissionPolling();
    }
}

void AccessibilityManager::publishTrust(bool trusted)
{
    if (m_isAuthorized != trusted) {
        m_isAuthorized = trusted;
        Q_EMIT isAuthorizedChanged();
    }
    if (!m_hasResolvedAuthorizationStatus) {
        m_hasResolvedAuthorizationStatus = true;
        Q_EMIT hasResolvedAuthorizationStatusChanged();
    }
}

void AccessibilityManager::startPermissionPolling()
{
    stopPermissionPolling();
    m_permissionPollTimer = std::make_unique<QTimer>();
    m_permissionPollTimer->setInterval(permissionPollInterval);
    connect(m_permissionPollTimer.get(), &QTimer::timeout, this, &AccessibilityManager::checkPermission);
    m_permissionPollTimer->start();
}

void AccessibilityManager::stopPermissionPolling()
{
    m_permissionPollTimer.reset();
}

bool AccessibilityManager::isTextInputFocused()
{
    if (!m_isAuthorized) {
        return false;
    }
    const auto application = m_frontmost->frontmostApplication();
    if (!application) {
        return false;
    }
    if (isBrowserBundle(application->bundleIdentifier)) {
        return true;
    }
    if (isPasteOnlyApp(application->bundleIdentifier, application->localizedName)) {
        return true;
    }
    const auto element = m_accessibility->focusedElement(application->processIdentifier);
    return element && isEditableTextElement(*element);
}

bool AccessibilityManager::isBrowserBundle(const QString &bundleIdentifier)
{
    return browserBundleIdentifiers.contains(bundleIdentifier);
}

bool AccessibilityManager::isPasteOnlyApp(const QString &bundleIdentifier, const QString &applicationName)
{
    return pasteOnlyBundleIdentifiers.contains(bundleIdentifier) || bundleIdentifier.contains(u"electron"_qs)
        || bundleIdentifier.contains(u"webkit"_qs) || applicationName.toLower().contains(u"electron"_qs)
        || bundleIdentifier.contains(u"todesktop"_qs) || bundleIdentifier.contains(u"chromium"_qs)
        || bundleIdentifier.contains(u"firefox"_qs) || bundleIdentifier.contains(u"safari"_qs);
}

bool AccessibilityManager::isEditableTextElement(const AccessibleElement &element)
{
    if (const auto role = element.role(); role && textInputRoles.contains(*role)) {
        return true;
    }
    if (element.value()) {
        return true;
    }
    if (element.selectedText()) {
        return true;
    }
    if (element.selectedTextRange()) {
        return true;
    }
    return element.isEditable().value_or(false);
}

QCoro::Task<AccessibilityManager::InsertionOutcome> AccessibilityManager::insertText(
    QString text, std::optional<RunningApplication> target)
{
    if (!m_isAuthorized) {
        requestPermission();
        co_return InsertionOutcome::NotInserted;
    }
    const std::optional<RunningApplication> application = target ? target : m_frontmost->frontmostApplication();
    if (!application) {
        co_return InsertionOutcome::NotInserted;
    }
    const qint64 processIdentifier = application->processIdentifier;
    if (isBrowserBundle(application->bundleIdentifier)
        || isPasteOnlyApp(application->bundleIdentifier, application->localizedName)) {
        co_return co_await pasteViaPasteboard(text, processIdentifier, *application);
    }
    if (insertViaAccessibility(text, *application)) {
        co_return InsertionOutcome::InsertedByAccessibility;
    }
    co_return co_await pasteViaPasteboard(text, processIdentifier, *application);
}

bool AccessibilityManager::insertViaAccessibility(const QString &text, const RunningApplication &application)
{
    if (text.isEmpty()) {
        return true;
    }
    const auto element = m_accessibility->focusedElement(application.processIdentifier);
    if (!element) {
        return false;
    }
    const qint64 n = text.size();
    const std::optional<TextRange> range = element->selectedTextRange();
    if (element->isSelectedTextSettable() && range) {
        if (element->setSelectedText(text)) {
            element->setSelectedTextRange({ std::max<qint64>(range->location, 0) + n, 0 });
            return true;
        }
    }
    // Rebuilding from an unreadable value would wipe the field: paste instead.
    const std::optional<QString> current = element->value();
    if (!current) {
        return false;
    }
    QString rebuilt;
    qint64 caret = 0;
    if (range) {
        const qint64 location = std::clamp<qint64>(range->location, 0, current->size());
        const qint64 count = std::clamp<qint64>(range->length, 0, current->size() - location);
        rebuilt = QString(*current).replace(location, count, text);
        caret = location + n;
    } else {
        rebuilt = *current + text;
        caret = current->size() + n;
    }
    if (!element->setValue(rebuilt)) {
        return false;
    }
    element->setSelectedTextRange({ caret, 0 });
    return true;
}

QCoro::Task<bool> AccessibilityManager::waitForActivation(RunningApplication application)
{
    QPointer<AccessibilityManager> self(this);
    const auto attempts = activationTimeout / activationCheckInterval;
    for (auto attempt = 0; attempt < attempts; ++attempt) {
        if (m_frontmost->isActive(application)) {
            co_return true;
        }
        co_await QCoro::sleepFor(activationCheckInterval);
        if (!self) {
            co_return false;
        }
    }
    co_return m_frontmost->isActive(application);
}

QCoro::Task<bool> AccessibilityManager::waitForKeysReleased()
{
    QPointer<AccessibilityManager> self(this);
    const auto attempts = keyReleaseTimeout / keyReleaseCheckInterval;
    for (auto attempt = 0; attempt < attempts; ++attempt) {
        if (!m_keyboard->areKeysHeld()) {
            co_return true;
        }
        co_await QCoro::sleepFor(keyReleaseCheckInterval);
        if (!self) {
            co_return false;
        }
    }
    co_return !m_keyboard->areKeysHeld();
}

QCoro::Task<AccessibilityManager::InsertionOutcome> AccessibilityManager::pasteViaPasteboard(
    QString text, qint64 processIdentifier, RunningApplication application)
{
    Q_UNUSED(processIdentifier) // X delivers keys to the focused window, not to a process
    QPointer<AccessibilityManager> self(this);
    while (m_pasteInProgress) {
        co_await QCoro::sleepFor(keyReleaseCheckInterval);
        if (!self) {
            co_return InsertionOutcome::NotInserted;
        }
    }
    m_pasteInProgress = true;
    const std::optional<QString> saved = m_clipboard->text();
    m_clipboard->clear();
    const bool onClipboard = co_await m_clipboard->setText(text);
    if (!self) {
        co_return InsertionOutcome::NotInserted;
    }
    if (!onClipboard) {
        // A keystroke now would paste whatever the clipboard holds.
        qCWarning(lcInsertion) << "the clipboard could not be taken; nothing pasted";
        m_pasteInProgress = false;
        co_return InsertionOutcome::NotInserted;
    }

    // Keys go to whatever window has the focus: send them only when that is the target.
    // Otherwise the text stays on the clipboard for the user to paste.
    const auto leaveOnClipboard = [&](const char *why) {
        qCInfo(lcInsertion) << "text left on the clipboard:" << why;
        if (self) {
            m_pasteInProgress = false;
        }
        return InsertionOutcome::LeftOnClipboard;
    };
    if (!m_keyboard->isAvailable()) {
        co_return leaveOnClipboard("no synthetic keyboard");
    }
    if (!m_frontmost->activate(application)) {
        co_return leaveOnClipboard("the target cannot be activated");
    }
    const bool active = co_await waitForActivation(application);
    if (!self) {
        co_return InsertionOutcome::LeftOnClipboard;
    }
    if (!active) {
        co_return leaveOnClipboard("the target did not become active");
    }
    const bool released = co_await waitForKeysReleased();
    if (!self) {
        co_return InsertionOutcome::LeftOnClipboard;
    }
    if (!released) {
        co_return leaveOnClipboard("keys still held");
    }
    if (!m_frontmost->isActive(application)) {
        co_return leaveOnClipboard("the target lost the focus");
    }
    if (!m_keyboard->postPasteKeystroke()) {
        co_return leaveOnClipboard("the keystroke could not be sent");
    }

    // Our event loop must run while the target fetches the text: wait without blocking.
    co_await QCoro::sleepFor(clipboardRestoreDelay);
    if (!self) {
        co_return InsertionOutcome::Pasted;
    }
    // Someone copied something since: theirs wins.
    if (m_clipboard->holdsOwnText(text)) {
        m_clipboard->clear();
        if (saved) {
            co_await m_clipboard->setText(*saved);
            if (!self) {
                co_return InsertionOutcome::Pasted;
            }
        }
    }
    m_pasteInProgress = false;
    co_return InsertionOutcome::Pasted;
}
