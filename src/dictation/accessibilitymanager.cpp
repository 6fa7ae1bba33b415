/*
 * Inserts dictated text into the focused field of a target application. It tries a direct write
 * through the accessibility layer first, then the clipboard plus a synthetic paste keystroke, and
 * otherwise leaves the text on the clipboard. It also tracks whether the process is trusted for
 * accessibility, polling after a prompt until trust arrives. Calls into the accessibility layer go
 * through onFocusedElement, which races the answer against a deadline using shared state. Pastes
 * run one at a time behind m_pasteInProgress, and the user's clipboard text is put back
 * afterwards. The coroutines hold a QPointer to the manager and stop when it is gone after a
 * suspension.
 */
#include "accessibilitymanager.h"

#include "platform/accessibilityservice.h"
#include "platform/clipboardservice.h"
#include "platform/synthetickeyboard.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTimer>
#include <QElapsedTimer>
#include <QJSEngine>
#include <QLoggingCategory>
#include <QPromise>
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
    // Starts an unprompted trust check. Its answer arrives asynchronously, so
    // hasResolvedAuthorizationStatus stays false until publishTrust runs.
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
    // Polling is on exactly while a timer object exists; stopPermissionPolling destroys the timer
    // rather than pausing it.
    return m_permissionPollTimer != nullptr;
}

void AccessibilityManager::checkPermission()
{
    // The returned task is not awaited: the check finishes on its own and reports only through
    // publishTrust.
    runTrustCheck(false);
}

void AccessibilityManager::requestPermission()
{
    runTrustCheck(true);
}

// Once trusted, any polling ends. A refusal after a prompt starts polling, so a grant made later
// in system settings is picked up without prompting again. An unprompted refusal, which is also
// what each poll tick runs, leaves the timer as it is.
QCoro::Task<> AccessibilityManager::runTrustCheck(bool withPrompt)
{
    QPointer<AccessibilityManager> self(this);
    bool trusted = false;
    if (withPrompt) {
        trusted = co_await m_accessibility->requestTrust();
    } else {
        trusted = co_await m_accessibility->isProcessTrusted();
    }
    // The manager may have been destroyed while the answer was pending; the QPointer is then null
    // and nothing is published.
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
    // Signals fire only on change. The resolved flag turns true on the first answer, whichever it
    // is, and never goes back.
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
    // Replacing any running timer keeps a single poll going, and a repeated prompt restarts the
    // interval.
    stopPermissionPolling();
    m_permissionPollTimer = std::make_unique<QTimer>();
    m_permissionPollTimer->setInterval(permissionPollInterval);
    // The connection has `this` as context and the timer is owned by the manager, so ticks end
    // with either of them.
    connect(m_permissionPollTimer.get(), &QTimer::timeout, this, &AccessibilityManager::checkPermission);
    m_permissionPollTimer->start();
}

void AccessibilityManager::stopPermissionPolling()
{
    m_permissionPollTimer.reset();
}

namespace
{
// The answer of the accessibility layer, and a first event: that answer or the deadline.
// Futures rather than awaited signals: a queued signal that arrives after its awaiter has
// resumed by time-out would call into a destroyed awaiter.
struct FocusAnswer {
    // Empty until the layer answers; settle keeps the first value only.
    std::optional<bool> result;
    // Finished only by a real answer, never by the deadline.
    QPromise<void> answered;
    // Finished by whichever comes first, the answer or the deadline timer.
    QPromise<void> answeredOrLate;
    FocusAnswer()
    {
        // Both promises are started here, so futures taken from them later wait for finish.
        answered.start();
        answeredOrLate.start();
    }
    void settle(bool value)
    {
        if (!result) {
            result = value;
            answered.finish();
            answeredOrLate.finish();
        }
    }
};
}

// Runs `work` on the focused element of the process and returns its result. It returns nullopt
// when no answer comes within focusDeadline and the work can be dropped, or when the manager is
// gone. With boundWork set, a late answer is never waited for, even once the work has begun.
QCoro::Task<std::optional<bool>> AccessibilityManager::onFocusedElement(
    qint64 processIdentifier, FocusedElementWork work, bool boundWork)
{
    QPointer<AccessibilityManager> self(this);
    auto request = std::make_shared<FocusedElementRequest>();
    auto answer = std::make_shared<FocusAnswer>();
    // The immediately invoked coroutine takes everything by value as parameters, which live in its
    // own frame. It can therefore finish and settle `answer` after this coroutine has given up and
    // returned.
    [](AccessibilityService *service, qint64 pid, std::shared_ptr<FocusedElementRequest> request,
        FocusedElementWork work, std::shared_ptr<FocusAnswer> answer) -> QCoro::Task<> {
        QCoro::Task<bool> asking = service->withFocusedElement(pid, std::move(request), std::move(work));
        const bool result = co_await std::move(asking);
        answer->settle(result);
    }(m_accessibility, processIdentifier, request, std::move(work), answer);
    // A synchronous answer has already settled the result, so neither the timer nor the wait is
    // needed.
    if (!answer->result) {
        // The timer keeps `answer` alive through its shared pointer and only ends the first wait.
        // Because `this` is its context, it does not fire once the manager is destroyed.
        QTimer::singleShot(focusDeadline, this, [answer] {
            answer->answeredOrLate.finish();
        });
        QFuture<void> first = answer->answeredOrLate.future();
        co_await first;
        if (!self) {
            co_return std::nullopt;
        }
    }
    // Still empty here means the deadline came first.
    if (!answer->result) {
        // abandon() returning true means the work had not begun and now never will, so giving up
        // is final. Returning false means the work is already running.
        const bool abandoned = request->abandon();
        if (abandoned || boundWork) {
            qCInfo(lcInsertion) << "no answer about the focused element within" << focusDeadline.count() << "ms";
            co_return std::nullopt;
        }
        // The write began before the deadline: pasting now as well could insert the text twice.
        QFuture<void> answered = answer->answered.future();
        // No second deadline here: the caller must learn whether the running write landed before
        // it decides to paste.
        co_await answered;
        if (!self) {
            co_return std::nullopt;
        }
    }
    co_return answer->result;
}

// Without trust or without a frontmost application there is nowhere to dictate. Browsers and
// paste-only applications count as ready without asking the layer. Everything else is probed, and
// an unanswered probe counts as not editable.
QCoro::Task<bool> AccessibilityManager::isTextInputFocused()
{
    if (!m_isAuthorized) {
        co_return false;
    }
    const auto application = m_frontmost->frontmostApplication();
    if (!application) {
        co_return false;
    }
    if (isBrowserBundle(application->bundleIdentifier)) {
        co_return true;
    }
    if (isPasteOnlyApp(application->bundleIdentifier, application->localizedName)) {
        co_return true;
    }
    // A missing element counts as not editable.
    FocusedElementWork probe = [](AccessibleElement *element) {
        return element && isEditableTextElement(*element);
    };
    QCoro::Task<std::optional<bool>> probing
        = onFocusedElement(application->processIdentifier, std::move(probe), false);
    const std::optional<bool> editable = co_await std::move(probing);
    co_return editable.value_or(false);
}

bool AccessibilityManager::isBrowserBundle(const QString &bundleIdentifier)
{
    return browserBundleIdentifiers.contains(bundleIdentifier);
}

bool AccessibilityManager::isPasteOnlyApp(const QString &bundleIdentifier, const QString &applicationName)
{
    // Matching is by substring and case-sensitive on the identifier; only the application name is
    // lowercased. For example, "org.chromium.Chromium" matches through "chromium".
    return pasteOnlyBundleIdentifiers.contains(bundleIdentifier) || bundleIdentifier.contains(u"electron"_qs)
        || bundleIdentifier.contains(u"webkit"_qs) || applicationName.toLower().contains(u"electron"_qs)
        || bundleIdentifier.contains(u"todesktop"_qs) || bundleIdentifier.contains(u"chromium"_qs)
        || bundleIdentifier.contains(u"firefox"_qs) || bundleIdentifier.contains(u"safari"_qs);
}

bool AccessibilityManager::isEditableTextElement(const AccessibleElement &element)
{
    // Any one sign is enough: a text-input role, a readable value, selected text, a selection
    // range, or an editable flag. An element that reports no editable flag counts as not editable.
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

// `target` is preferred over the current frontmost application, so text goes to the application
// chosen by the caller even if the focus moved.
QCoro::Task<AccessibilityManager::InsertionOutcome> AccessibilityManager::insertText(
    QString text, std::optional<RunningApplication> target)
{
    QPointer<AccessibilityManager> self(this);
    qCDebug(lcInsertion) << "timing: insertion begins";
    if (!m_isAuthorized) {
        // The prompt is not awaited: the text goes to the clipboard now, whatever the user
        // answers.
        requestPermission();
        co_return co_await leaveOnClipboard(text);
    }
    const std::optional<RunningApplication> application = target ? target : m_frontmost->frontmostApplication();
    if (!application) {
        co_return co_await leaveOnClipboard(text);
    }
    const qint64 processIdentifier = application->processIdentifier;
    if (isBrowserBundle(application->bundleIdentifier)
        || isPasteOnlyApp(application->bundleIdentifier, application->localizedName)) {
        co_return co_await pasteViaPasteboard(text, processIdentifier, *application);
    }
    // Named tasks: GCC 12 destroys temporaries of a co_await expression twice.
    QCoro::Task<bool> writing = insertViaAccessibility(text, *application);
    const bool written = co_await std::move(writing);
    // If the manager went away during the write, the result is reported as NotCopied even when the
    // write succeeded.
    if (!self) {
        co_return InsertionOutcome::NotCopied;
    }
    if (written) {
        co_return InsertionOutcome::InsertedByAccessibility;
    }
    // A failed or unanswered write falls back to pasting into the same application.
    co_return co_await pasteViaPasteboard(text, processIdentifier, *application);
}

QCoro::Task<AccessibilityManager::InsertionOutcome> AccessibilityManager::leaveOnClipboard(QString text)
{
    // Nowhere to type it: the user pastes it.
    const bool copied = co_await m_clipboard->setText(text);
    // NotInserted means the text is on the clipboard but nothing was typed; NotCopied means even
    // the copy failed.
    if (!copied) {
        qCWarning(lcInsertion) << "the text could be neither inserted nor copied";
        co_return InsertionOutcome::NotCopied;
    }
    co_return InsertionOutcome::NotInserted;
}

QCoro::Task<bool> AccessibilityManager::insertViaAccessibility(QString text, RunningApplication application)
{
    // Empty text counts as inserted without touching any element.
    if (text.isEmpty()) {
        co_return true;
    }
    // Written on the accessibility thread, read here once its answer has come.
    struct Timing {
        QElapsedTimer clock;
        qint64 foundNs = 0;
        qint64 writtenNs = 0;
    };
    // Shared so the work, which runs on the accessibility thread, can still write into it after
    // onFocusedElement has given up on its answer.
    auto timing = std::make_shared<Timing>();
    timing->clock.start();
    FocusedElementWork write = [text, timing](AccessibleElement *element) {
        timing->foundNs = timing->clock.nsecsElapsed();
        // A missing element fails the write, which makes insertText paste instead.
        const bool written = element && writeIntoElement(*element, text);
        timing->writtenNs = timing->clock.nsecsElapsed() - timing->foundNs;
        return written;
    };
    QCoro::Task<std::optional<bool>> writing = onFocusedElement(application.processIdentifier, std::move(write), false);
    const std::optional<bool> written = co_await std::move(writing);
    if (written) {
        // Logged only when an answer came. Nanoseconds divided by 1000 give microseconds, so
        // 2500000 ns logs as 2500 us.
        qCDebug(lcInsertion).nospace() << "timing: focused element in " << timing->foundNs / 1000 << " us, written in "
                                       << timing->writtenNs / 1000 << " us";
    }
    co_return written.value_or(false);
}

// Replaces the selection through setSelectedText when possible and moves the caret after the text.
// Otherwise it rebuilds the whole value with the text spliced in at the selection, or appended,
// and writes it back. Returning false makes the caller paste instead.
bool AccessibilityManager::writeIntoElement(AccessibleElement &element, const QString &text)
{
    if (text.isEmpty()) {
        return true;
    }
    // `n` counts UTF-16 units, as QString::size does, and is added to the element's range location
    // for the caret.
    const qint64 n = text.size();
    const std::optional<TextRange> range = element.selectedTextRange();
    std::optional<QString> before;
    if (element.isSelectedTextSettable() && range) {
        // `before` is read only on this path, so a refused selection write can later be told apart
        // from one that landed anyway.
        before = element.value();
        if (element.setSelectedText(text)) {
            // A selection at location 4 with a 5-unit text puts the caret at 9; a negative
            // location counts as 0. The caret write's result is not checked.
            element.setSelectedTextRange({ std::max<qint64>(range->location, 0) + n, 0 });
            return true;
        }
    }
    // Rebuilding from an unreadable value would wipe the field: paste instead.
    const std::optional<QString> current = element.value();
    if (!current) {
        return false;
    }
    // A write reported as failed (a time-out, say) may still have landed: writing or pasting
    // again would insert the text twice.
    if (before && current != before) {
        qCInfo(lcInsertion) << "the field changed under a refused write; not writing again";
        element.setSelectedTextRange({ std::max<qint64>(range->location, 0) + n, 0 });
        return true;
    }
    QString rebuilt;
    qint64 caret = 0;
    if (range) {
        // Clamping keeps the splice inside the value. With "hello" and a range of location 7 and
        // length 3, location becomes 5 and count 0, so the text is appended. With location 1 and
        // length 10, count becomes 4 and "ello" is replaced.
        const qint64 location = std::clamp<qint64>(range->location, 0, current->size());
        const qint64 count = std::clamp<qint64>(range->length, 0, current->size() - location);
        rebuilt = QString(*current).replace(location, count, text);
        caret = location + n;
    } else {
        // Without a range the text goes at the end and the caret follows it.
        rebuilt = *current + text;
        caret = current->size() + n;
    }
    if (!element.setValue(rebuilt)) {
        return false;
    }
    // The value is already written, so a refused caret move still counts as inserted.
    element.setSelectedTextRange({ caret, 0 });
    return true;
}

// Polls up to activationTimeout / activationCheckInterval times, a whole number of tries, then
// checks once more. For example, 500 ms and 50 ms give ten polls and a last check.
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

// Same polling pattern as waitForActivation, so the synthetic keystroke is not combined with keys
// the user is still holding.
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

// Sends the text by way of the clipboard and a paste keystroke, then restores the user's clipboard
// text. Every exit clears m_pasteInProgress as long as the manager still exists.
QCoro::Task<AccessibilityManager::InsertionOutcome> AccessibilityManager::pasteViaPasteboard(
    QString text, qint64 processIdentifier, RunningApplication application)
{
    Q_UNUSED(processIdentifier) // X delivers keys to the focused window, not to a process
    QPointer<AccessibilityManager> self(this);
    // A second paste waits here. Otherwise it would save the first paste's text as the user's
    // clipboard and restore that text afterwards.
    while (m_pasteInProgress) {
        co_await QCoro::sleepFor(keyReleaseCheckInterval);
        if (!self) {
            co_return InsertionOutcome::NotCopied;
        }
    }
    m_pasteInProgress = true;
    // Without text on the clipboard (nullopt), nothing is restored later.
    const std::optional<QString> saved = m_clipboard->text();
    // Taking the clipboard replaces its text; clearing it first would lose the user's text
    // whenever the take then fails.
    const bool onClipboard = co_await m_clipboard->setText(text);
    if (!self) {
        // The manager is gone, so the result rests only on whether the clipboard was taken.
        co_return onClipboard ? InsertionOutcome::LeftOnClipboard : InsertionOutcome::NotCopied;
    }
    if (!onClipboard) {
        // A keystroke now would paste whatever the clipboard holds.
        qCWarning(lcInsertion) << "the clipboard could not be taken; nothing pasted";
        // The user's text is put back only if the failed take changed the clipboard anyway.
        if (saved && m_clipboard->text() != saved) {
            co_await m_clipboard->setText(*saved);
            if (!self) {
                co_return InsertionOutcome::NotCopied;
            }
        }
        m_pasteInProgress = false;
        co_return InsertionOutcome::NotCopied;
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
    // Checked again because the focus may have moved during the wait for key release.
    if (!m_frontmost->isActive(application)) {
        co_return leaveOnClipboard("the target lost the focus");
    }
    // The keystroke reaches whatever window has the focus, which was just confirmed to be the
    // target.
    if (!m_keyboard->postPasteKeystroke()) {
        co_return leaveOnClipboard("the keystroke could not be sent");
    }

    // Our event loop must run while the target fetches the text: wait without blocking.
    co_await QCoro::sleepFor(clipboardRestoreDelay);
    if (!self) {
        // The manager is gone; the keystroke was already sent.
        co_return InsertionOutcome::Pasted;
    }
    // Someone copied something since: theirs wins.
    if (m_clipboard->holdsOwnText(text)) {
        // Clearing first drops the dictated text even when there is no saved text to restore.
        m_clipboard->clear();
        if (saved) {
            co_await m_clipboard->setText(*saved);
            if (!self) {
                co_return InsertionOutcome::Pasted;
            }
        }
    }
    // Reached only when the paste went through; the earlier exits clear the flag themselves.
    m_pasteInProgress = false;
    co_return InsertionOutcome::Pasted;
}
