#include "accessibilitymanager.h"

#include "core/browserbundles.h"
#include "core/terminalbundles.h"
#include "platform/accessibilityservice.h"
#include "platform/clipboardservice.h"
#include "platform/synthetickeyboard.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTimer>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QJSEngine>
#include <QLoggingCategory>
#include <QPromise>
#include <QScopeGuard>
#include <algorithm>

namespace
{
// Internal linkage: other areas define categories of the same layer in their own files.
Q_LOGGING_CATEGORY(lcInsertion, "tavlen.dictation")

// The same text to a person: a clipboard manager may keep a copy with its surrounding white
// space cut (each dictation ends with a space) or with other line endings.
bool isSameTextToAPerson(QString held, QString pasted)
{
    for (QString *text : { &held, &pasted }) {
        text->replace(u"\r\n"_qs, u"\n"_qs);
        text->replace(u'\r', u'\n');
    }
    return held.trimmed() == pasted.trimmed();
}
}

AccessibilityManager::AccessibilityManager(FrontmostApplicationService *frontmost, AccessibilityService *accessibility,
    SyntheticKeyboardService *keyboard, ClipboardService *clipboard, ClipboardService *primarySelection,
    QObject *parent)
    : QObject(parent)
    , m_frontmost(frontmost)
    , m_accessibility(accessibility)
    , m_keyboard(keyboard)
    , m_clipboard(clipboard)
    , m_primarySelection(primarySelection)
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

QCoro::Task<std::optional<PermissionProblem>> AccessibilityManager::diagnoseTrust()
{
    const auto distrust = co_await m_accessibility->whyNotTrusted();
    if (!distrust) {
        co_return std::nullopt;
    }
    switch (*distrust) {
    case AccessibilityService::Distrust::accessibilityOff:
        co_return PermissionProblem::noAccessibilityBus;
    case AccessibilityService::Distrust::noSyntheticKeys:
        co_return PermissionProblem::noXTest;
    }
    co_return std::nullopt;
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

namespace
{
// The answer of the accessibility layer, and a first event: that answer or the deadline.
// Futures rather than awaited signals: a queued signal that arrives after its awaiter has
// resumed by time-out would call into a destroyed awaiter.
struct FocusAnswer {
    std::optional<bool> result;
    QPromise<void> answered;
    QPromise<void> answeredOrLate;
    FocusAnswer()
    {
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

QCoro::Task<std::optional<bool>> AccessibilityManager::onFocusedElement(qint64 processIdentifier,
    FocusedElementWork work, bool boundWork, std::shared_ptr<FocusedElementRequest> request,
    std::chrono::milliseconds deadline)
{
    QPointer<AccessibilityManager> self(this);
    if (!request) {
        request = std::make_shared<FocusedElementRequest>();
    }
    auto answer = std::make_shared<FocusAnswer>();
    [](AccessibilityService *service, qint64 pid, std::shared_ptr<FocusedElementRequest> request,
        FocusedElementWork work, std::shared_ptr<FocusAnswer> answer) -> QCoro::Task<> {
        QCoro::Task<bool> asking = service->withFocusedElement(pid, std::move(request), std::move(work));
        const bool result = co_await std::move(asking);
        answer->settle(result);
    }(m_accessibility, processIdentifier, request, std::move(work), answer);
    if (!answer->result) {
        QTimer::singleShot(deadline, this, [answer] {
            answer->answeredOrLate.finish();
        });
        QFuture<void> first = answer->answeredOrLate.future();
        co_await first;
        if (!self) {
            co_return std::nullopt;
        }
    }
    if (!answer->result) {
        const bool abandoned = request->abandon();
        if (abandoned || boundWork) {
            qCInfo(lcInsertion) << "no answer about the focused element within" << deadline.count() << "ms";
            co_return std::nullopt;
        }
        // The write began before the deadline: pasting now as well could insert the text twice.
        QFuture<void> answered = answer->answered.future();
        co_await answered;
        if (!self) {
            co_return std::nullopt;
        }
    }
    co_return answer->result;
}

QCoro::Task<bool> AccessibilityManager::isTextInputFocused()
{
    QPointer<AccessibilityManager> self(this);
    // A press right after start comes before the trust check's answer (one bus call, bounded).
    if (!m_hasResolvedAuthorizationStatus) {
        co_await qCoro(this, &AccessibilityManager::hasResolvedAuthorizationStatusChanged);
        if (!self) {
            co_return false;
        }
    }
    if (!m_isAuthorized) {
        qCInfo(lcInsertion) << "the press is refused: the desktop does not let Tavlen type into other applications";
        co_return false;
    }
    const auto application = m_frontmost->frontmostApplication();
    if (!application) {
        qCInfo(lcInsertion) << "the press is refused: no application is in front";
        co_return false;
    }
    if (isBrowserBundle(application->bundleIdentifier)) {
        co_return true;
    }
    if (isPasteOnlyApp(application->bundleIdentifier, application->localizedName)) {
        co_return true;
    }
    // A terminal's prompt is where the text goes, on the accessibility bus or not (xterm).
    if (terminalPasteKeys(*application)) {
        co_return true;
    }
    if (m_chromiumProcesses.contains(application->processIdentifier)) {
        co_return true;
    }
    // A field that stops answering once found is no answer either: the session records, and the
    // paste's check tells where the words went.
    FocusedElementWork probe = [](AccessibleElement *element) {
        return element && isEditableTextElement(*element).value_or(true);
    };
    // The probe only reads: the deadline bounds the whole check, so a busy program holds the
    // press no longer than that, and whoever speaks at once loses nothing.
    using Lookup = FocusedElementRequest::Lookup;
    std::shared_ptr<FocusedElementRequest> request;
    std::optional<bool> editable;
    // The shortcut's key grab takes the keyboard from the program in front for a moment, which
    // GTK counts as losing the focus, and gives it back before this asks; a program that has not
    // yet handled getting it back answers that nothing has the focus. Asked again, after that
    // answer, it has. Both asks share the one deadline, so a slow program holds the press once.
    // The second ask has a moment at least: a program that answers at once is not refused for
    // this process's own delay in reading the first answer (a busy start-up). When the second
    // runs out of time, the first answer decides: nothing in focus is an answer, however late,
    // and the missing second one says nothing (pasting there would reach no field).
    const QDeadlineTimer deadline(focusDeadline);
    for (int ask = 0; ask < 2; ++ask) {
        auto asking = std::make_shared<FocusedElementRequest>();
        const auto left = std::max(std::chrono::milliseconds(std::max<qint64>(0, deadline.remainingTime())),
            ask == 0 ? std::chrono::milliseconds(0) : secondFocusAskMinimum);
        QCoro::Task<std::optional<bool>> probing
            = onFocusedElement(application->processIdentifier, probe, true, asking, left);
        const std::optional<bool> answer = co_await std::move(probing);
        if (!self) {
            co_return false;
        }
        if (ask > 0 && !answer) {
            qCDebug(lcInsertion) << "no second answer in time; the first decides";
            break;
        }
        request = std::move(asking);
        editable = answer;
        if (!editable || *editable || request->lookup() != Lookup::noFocus || isChromiumToolkit(request->toolkit())) {
            break;
        }
        qCDebug(lcInsertion) << "nothing in focus in the application; asking once more";
    }
    // Built on Chromium (Electron, CEF, whatever its name): its page has no accessible tree until
    // a screen reader asks, so no focused element there is not "no text field". Like a browser,
    // it records, and the paste's check tells whether the words landed.
    if (isChromiumToolkit(request->toolkit())) {
        m_chromiumProcesses.insert(application->processIdentifier);
        co_return true;
    }
    if (editable.value_or(false)) {
        co_return true;
    }
    // Not being able to ask is not "no text field": the session records, and the paste's check
    // (the target asks for the text) tells whether the words landed.
    const Lookup lookup = editable ? request->lookup() : Lookup::noAnswer;
    if (lookup != Lookup::noFocus && lookup != Lookup::found) {
        qCInfo(lcInsertion) << "the application cannot be asked for its focused element; the text will be pasted";
        co_return true;
    }
    qCInfo(lcInsertion) << "the press is refused:"
                        << (lookup == Lookup::found ? "the focused element takes no text" : "nothing has the focus");
    co_return false;
}

bool AccessibilityManager::isBrowserBundle(const QString &bundleIdentifier)
{
    return browserBundleIdentifiers.contains(bundleIdentifier);
}

std::optional<PasteKeys> AccessibilityManager::terminalPasteKeys(const RunningApplication &application)
{
    for (const QString &identity : { application.bundleIdentifier, application.localizedName }) {
        if (const auto found = terminalBundleIdentifiers.constFind(identity.toLower());
            found != terminalBundleIdentifiers.constEnd()) {
            return *found;
        }
    }
    return std::nullopt;
}

PasteKeys AccessibilityManager::pasteKeysFor(const RunningApplication &application) const
{
    if (const auto keys = terminalPasteKeys(application)) {
        return *keys;
    }
    return m_terminalWindows.contains(application.windowId) ? PasteKeys::ControlShiftV : PasteKeys::ControlV;
}

PasteKeys AccessibilityManager::pasteKeysForLeftText(
    const std::optional<RunningApplication> &target, InsertionOutcome outcome) const
{
    if (!target) {
        return PasteKeys::ControlV;
    }
    const PasteKeys keys = pasteKeysFor(*target);
    // Left on the CLIPBOARD only: Shift+Insert there pastes the PRIMARY selection, not this text.
    if (keys == PasteKeys::ShiftInsert && outcome != InsertionOutcome::LeftOnClipboard) {
        return PasteKeys::ControlV;
    }
    return keys;
}

bool AccessibilityManager::isPasteOnlyApp(const QString &bundleIdentifier, const QString &applicationName)
{
    return pasteOnlyBundleIdentifiers.contains(bundleIdentifier) || bundleIdentifier.contains(u"electron"_qs)
        || bundleIdentifier.contains(u"webkit"_qs) || applicationName.toLower().contains(u"electron"_qs)
        || bundleIdentifier.contains(u"todesktop"_qs) || bundleIdentifier.contains(u"chromium"_qs)
        || bundleIdentifier.contains(u"firefox"_qs) || bundleIdentifier.contains(u"safari"_qs);
}

bool AccessibilityManager::isChromiumToolkit(const QString &toolkit)
{
    return toolkit.compare(chromiumToolkit, Qt::CaseInsensitive) == 0;
}

std::optional<bool> AccessibilityManager::isEditableTextElement(const AccessibleElement &element)
{
    // A busy or hung program leaves reads unanswered: that says nothing about its field.
    const AttributeRead<QString> role = element.readRole();
    if (!role.answered) {
        return std::nullopt;
    }
    if (role.value && (textInputRoles.contains(*role.value) || *role.value == terminalRole)) {
        return true;
    }
    if (element.value()) {
        return true;
    }
    if (element.selectedText()) {
        return true;
    }
    const AttributeRead<TextRange> range = element.readSelectedTextRange();
    if (!range.answered) {
        return std::nullopt;
    }
    if (range.value) {
        return true;
    }
    return element.isEditable().value_or(false);
}

QCoro::Task<AccessibilityManager::InsertionOutcome> AccessibilityManager::insertText(
    QString text, std::optional<RunningApplication> target)
{
    QPointer<AccessibilityManager> self(this);
    qCDebug(lcInsertion) << "timing: insertion begins";
    if (!m_isAuthorized) {
        requestPermission();
        co_return co_await leaveOnClipboard(text);
    }
    const std::optional<RunningApplication> application = target ? target : m_frontmost->frontmostApplication();
    if (!application) {
        co_return co_await leaveOnClipboard(text);
    }
    const qint64 processIdentifier = application->processIdentifier;
    if (isBrowserBundle(application->bundleIdentifier)
        || isPasteOnlyApp(application->bundleIdentifier, application->localizedName) || terminalPasteKeys(*application)
        || m_chromiumProcesses.contains(processIdentifier)) {
        co_return co_await pasteViaPasteboard(text, processIdentifier, *application);
    }
    // The program's focused element is wherever the user is now, possibly another of its windows
    // (a second document). Nothing ties an accessible element to its X window, and the toolkit
    // moves its focus only some time after the window manager: a direct write goes only to the
    // window still in front. Any other is brought back by the paste, whose keys the X server
    // delivers to that window after its focus change.
    if (!m_frontmost->isActive(*application)) {
        co_return co_await pasteViaPasteboard(text, processIdentifier, *application);
    }
    // Named tasks: GCC 12 destroys temporaries of a co_await expression twice.
    QCoro::Task<WriteResult> writing = writeViaAccessibility(text, *application);
    const WriteResult written = co_await std::move(writing);
    if (!self) {
        co_return InsertionOutcome::NotCopied;
    }
    switch (written) {
    case WriteResult::Written:
        co_return InsertionOutcome::InsertedByAccessibility;
    case WriteResult::Uncertain:
        // The text may be in the field already: the user decides whether to paste it.
        co_return co_await leaveOnClipboard(text);
    case WriteResult::NotWritten:
        break;
    }
    co_return co_await pasteViaPasteboard(text, processIdentifier, *application);
}

QCoro::Task<bool> AccessibilityManager::waitForPasteToFinish()
{
    QPointer<AccessibilityManager> self(this);
    while (m_pasteInProgress) {
        co_await QCoro::sleepFor(keyReleaseCheckInterval);
        if (!self) {
            co_return false;
        }
    }
    co_return true;
}

QCoro::Task<AccessibilityManager::InsertionOutcome> AccessibilityManager::leaveOnClipboard(QString text)
{
    // A paste still waiting for its target would have it fetch this text instead of its own, and
    // report its own text pasted.
    QCoro::Task<bool> waiting = waitForPasteToFinish();
    if (!co_await std::move(waiting)) {
        co_return InsertionOutcome::NotCopied;
    }
    if (m_keptForLateRequest.contains(m_clipboard)) {
        // The quit left an earlier dictation there for a slow target that has yet to ask: this
        // one would be pasted in its place, and the earlier one lost.
        qCInfo(lcInsertion) << "quitting: the clipboard keeps an earlier dictation; this one is not copied";
        co_return InsertionOutcome::NotCopied;
    }
    // Nowhere to type it: the user pastes it.
    const bool copied = co_await m_clipboard->setText(text);
    if (!copied) {
        qCWarning(lcInsertion) << "the text could be neither inserted nor copied";
        co_return InsertionOutcome::NotCopied;
    }
    co_return InsertionOutcome::NotInserted;
}

QCoro::Task<bool> AccessibilityManager::insertViaAccessibility(QString text, RunningApplication application)
{
    QCoro::Task<WriteResult> writing = writeViaAccessibility(std::move(text), std::move(application));
    co_return co_await std::move(writing) == WriteResult::Written;
}

QCoro::Task<AccessibilityManager::WriteResult> AccessibilityManager::writeViaAccessibility(
    QString text, RunningApplication application)
{
    if (text.isEmpty()) {
        co_return WriteResult::Written;
    }
    // Written on the accessibility thread, read here once its answer has come.
    struct Timing {
        QElapsedTimer clock;
        qint64 foundNs = 0;
        qint64 writtenNs = 0;
        WriteResult result = WriteResult::NotWritten;
        bool terminal = false;
        bool chromium = false;
    };
    auto timing = std::make_shared<Timing>();
    timing->clock.start();
    auto request = std::make_shared<FocusedElementRequest>();
    FocusedElementWork write = [text, timing, request](AccessibleElement *element) {
        timing->foundNs = timing->clock.nsecsElapsed();
        // A program built on Chromium takes the words by paste, as a browser does.
        timing->chromium = isChromiumToolkit(request->toolkit());
        if (element && !timing->chromium) {
            // A terminal's text is its screen: written there, the words would never reach the
            // program it runs. It takes them by paste. A role that did not come may be a busy
            // terminal's: read again, then paste.
            AttributeRead<QString> role = element->readRole();
            if (!role.answered) {
                role = element->readRole();
            }
            timing->terminal = role.value == terminalRole;
            if (!role.answered) {
                qCInfo(lcInsertion) << "the role could not be read; pasting";
            } else if (!timing->terminal) {
                timing->result = writeIntoElement(*element, text);
            }
        }
        timing->writtenNs = timing->clock.nsecsElapsed() - timing->foundNs;
        return timing->result == WriteResult::Written;
    };
    QPointer<AccessibilityManager> self(this);
    QCoro::Task<std::optional<bool>> writing
        = onFocusedElement(application.processIdentifier, std::move(write), false, request);
    const std::optional<bool> written = co_await std::move(writing);
    if (!written) {
        // The deadline passed before the write began: nothing was written.
        co_return WriteResult::NotWritten;
    }
    if (self && timing->terminal) {
        m_terminalWindows.insert(application.windowId);
    }
    if (self && timing->chromium) {
        m_chromiumProcesses.insert(application.processIdentifier);
    }
    qCDebug(lcInsertion).nospace() << "timing: focused element in " << timing->foundNs / 1000 << " us, written in "
                                   << timing->writtenNs / 1000 << " us";
    co_return timing->result;
}

AccessibilityManager::WriteResult AccessibilityManager::writeIntoElement(
    AccessibleElement &element, const QString &text)
{
    if (text.isEmpty()) {
        return WriteResult::Written;
    }
    const qint64 n = text.size();
    // A range that did not come is not a field without a caret: appended, the words would land
    // at the end. A busy application answers a moment later; one that does not gets them pasted
    // at its caret.
    AttributeRead<TextRange> rangeRead = element.readSelectedTextRange();
    if (!rangeRead.answered) {
        rangeRead = element.readSelectedTextRange();
    }
    if (!rangeRead.answered) {
        qCInfo(lcInsertion) << "the selection could not be read; pasting";
        return WriteResult::NotWritten;
    }
    const std::optional<TextRange> range = rangeRead.value;
    const std::optional<QString> before = element.value();
    // What the field holds once the text is in, and with only the selection deleted.
    QString expected;
    QString deletedOnly;
    qint64 caret = range ? std::max<qint64>(range->location, 0) + n : 0;
    if (before) {
        qint64 location = before->size();
        qint64 count = 0;
        if (range) {
            location = std::clamp<qint64>(range->location, 0, before->size());
            count = std::clamp<qint64>(range->length, 0, before->size() - location);
        }
        expected = QString(*before).replace(location, count, text);
        deletedOnly = QString(*before).remove(location, count);
        caret = location + n;
    }
    const auto written = [&element, caret] {
        element.setSelectedTextRange({ caret, 0 });
        return WriteResult::Written;
    };

    QString current;
    if (element.isSelectedTextSettable() && range) {
        if (element.setSelectedText(text)) {
            return written();
        }
        // A write reported as failed (a time-out, say) may still have landed, or only its
        // deletion: only the field itself tells.
        const std::optional<QString> now = element.value();
        if (!before || !now) {
            qCInfo(lcInsertion) << "a refused write cannot be checked; not writing again";
            return WriteResult::Uncertain;
        }
        if (*now == expected) {
            qCInfo(lcInsertion) << "a refused write landed; not writing again";
            return written();
        }
        if (*now != *before && *now != deletedOnly) {
            qCInfo(lcInsertion) << "the field changed otherwise under a refused write; not writing again";
            return WriteResult::Uncertain;
        }
        current = *now;
    } else if (!before) {
        // Rebuilding from an unreadable value would wipe the field: paste instead.
        return WriteResult::NotWritten;
    } else {
        current = *before;
    }
    if (element.setValue(expected)) {
        return written();
    }
    const std::optional<QString> after = element.value();
    if (after && *after == expected) {
        return written();
    }
    if (after && *after == current) {
        // Untouched, or only the selection gone: a paste at the caret completes it.
        return WriteResult::NotWritten;
    }
    qCInfo(lcInsertion) << "a refused value write cannot be checked; not writing again";
    return WriteResult::Uncertain;
}

QCoro::Task<bool> AccessibilityManager::waitForActivation(RunningApplication application)
{
    QPointer<AccessibilityManager> self(this);
    const auto attempts = activationTimeout / activationCheckInterval;
    for (auto attempt = 0; attempt < attempts; ++attempt) {
        if (m_quitPasteWaitEnded) {
            co_return false;
        }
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
        if (m_quitPasteWaitEnded) {
            co_return false;
        }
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
    const PasteKeys keys = pasteKeysFor(application);
    if (keys != PasteKeys::ShiftInsert) {
        co_return co_await pasteThrough(text, application, keys, m_clipboard);
    }
    if (!m_primarySelection) {
        co_return co_await leaveOnClipboard(text);
    }
    QCoro::Task<InsertionOutcome> pasting = pasteThrough(text, application, keys, m_primarySelection);
    const InsertionOutcome outcome = co_await std::move(pasting);
    if (!self || outcome == InsertionOutcome::Pasted || outcome == InsertionOutcome::InsertedByAccessibility) {
        co_return outcome;
    }
    // Shift+Insert pastes it from the PRIMARY selection there; every other program pastes it from
    // the clipboard.
    QCoro::Task<InsertionOutcome> leaving = leaveOnClipboard(text);
    const InsertionOutcome left = co_await std::move(leaving);
    if (left == InsertionOutcome::NotCopied || outcome != InsertionOutcome::LeftOnClipboard) {
        co_return left;
    }
    co_return outcome;
}

QCoro::Task<AccessibilityManager::InsertionOutcome> AccessibilityManager::pasteThrough(
    QString text, RunningApplication application, PasteKeys keys, ClipboardService *selection)
{
    QPointer<AccessibilityManager> self(this);
    QCoro::Task<bool> waiting = waitForPasteToFinish();
    if (!co_await std::move(waiting)) {
        co_return InsertionOutcome::NotCopied;
    }
    if (m_quitPasteWaitEnded) {
        // No keystroke would go out any more. The clipboard may hold an earlier dictation whose
        // target has yet to ask for it: it stays.
        qCInfo(lcInsertion) << "quitting: no paste begins";
        co_return InsertionOutcome::NotCopied;
    }
    m_pasteInProgress = true;
    QCoro::Task<std::optional<ClipboardContent>> reading = selection->read();
    const std::optional<ClipboardContent> saved = co_await std::move(reading);
    if (!self) {
        co_return InsertionOutcome::NotCopied;
    }
    if (!saved) {
        // The user's clipboard could not be put back after a paste: no keystroke. The dictation
        // must not be lost with it, so the user pastes it from the clipboard.
        qCWarning(lcInsertion) << "the clipboard's owner did not answer; the text is left on the clipboard";
        const bool copied = co_await selection->setText(text);
        if (!self) {
            co_return copied ? InsertionOutcome::LeftOnClipboard : InsertionOutcome::NotCopied;
        }
        m_pasteInProgress = false;
        co_return copied ? InsertionOutcome::LeftOnClipboard : InsertionOutcome::NotCopied;
    }
    // Other applications' reads of the text (a clipboard manager's) wait for the target's, until
    // this paste is over on every path below.
    selection->beginPaste(application.windowId);
    const auto endPaste = qScopeGuard([clipboard = QPointer<ClipboardService>(selection)] {
        if (clipboard) {
            clipboard->endPaste();
        }
    });
    // Taking the clipboard replaces its content; clearing it first would lose the user's
    // content whenever the take then fails.
    const bool onClipboard = co_await selection->setText(text);
    if (!self) {
        co_return onClipboard ? InsertionOutcome::LeftOnClipboard : InsertionOutcome::NotCopied;
    }
    if (!onClipboard) {
        // A keystroke now would paste whatever the clipboard holds.
        qCWarning(lcInsertion) << "the clipboard could not be taken; nothing pasted";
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
    if (m_quitPasteWaitEnded) {
        co_return co_await givePasteUpForQuit(selection, text, *saved);
    }
    if (!active) {
        co_return leaveOnClipboard("the target did not become active");
    }
    const bool released = co_await waitForKeysReleased();
    if (!self) {
        co_return InsertionOutcome::LeftOnClipboard;
    }
    if (m_quitPasteWaitEnded) {
        co_return co_await givePasteUpForQuit(selection, text, *saved);
    }
    if (!released) {
        co_return leaveOnClipboard("keys still held");
    }
    if (!m_frontmost->isActive(application)) {
        co_return leaveOnClipboard("the target lost the focus");
    }
    if (!m_keyboard->postPasteKeystroke(keys)) {
        co_return leaveOnClipboard("the keystroke could not be sent");
    }

    qCDebug(lcInsertion) << "timing: paste keystroke sent";
    // The paste happened when the target asked for the text; our event loop serves it meanwhile.
    // Watched from here on, before the event loop runs again, so no request is missed.
    QCoro::Task<std::optional<bool>> watching = waitForTextRequestBeforeQuit(selection, application.windowId);
    const std::optional<bool> answered = co_await std::move(watching);
    if (!self) {
        co_return answered.value_or(false) ? InsertionOutcome::Pasted : InsertionOutcome::LeftOnClipboard;
    }
    if (!answered) {
        // The keystroke is out and the target has not asked yet: a slow one still will, then of
        // the clipboard manager that keeps our content once we end. The user's clipboard put back
        // now would be what it pastes.
        if (!selection->holdsPastedText(text)) {
            qCInfo(lcInsertion) << "quitting: something was copied since; the paste is given up";
            m_pasteInProgress = false;
            co_return InsertionOutcome::NotCopied;
        }
        // Later texts leave it there: the slow target would paste one of them instead.
        m_keptForLateRequest.insert(selection);
        if (selection->isPastedTextReadByOthers()) {
            // A clipboard manager read it while the paste held its requests, and copies its
            // other forms once they go: serve them until it has its copy, or the words end with
            // this process before the slow target asks the manager for them.
            selection->endPaste();
            QCoro::Task<bool> handingOver = handOverForQuit(selection);
            if (!co_await std::move(handingOver)) {
                co_return InsertionOutcome::LeftOnClipboard;
            }
        }
        co_return leaveOnClipboard("quitting before the target asked for the text");
    }
    const bool requested = *answered;
    if (requested) {
        qCDebug(lcInsertion) << "timing: the target is done with the clipboard";
    }
    if (!requested) {
        // The keys did nothing there or came too late: the user pastes it.
        co_return leaveOnClipboard("the target did not ask for the text");
    }
    // Someone copied something since: theirs wins. A clipboard manager that took the text over
    // holds no copy of the user's: the user's clipboard comes back from us.
    QCoro::Task<bool> checking = stillHoldsPastedText(selection, text);
    const bool holdsPastedText = co_await std::move(checking);
    if (!self) {
        co_return InsertionOutcome::Pasted;
    }
    if (holdsPastedText) {
        if (m_quitHandOverEnd) {
            QCoro::Task<bool> puttingBack = putBackForQuit(selection, text, *saved);
            if (!co_await std::move(puttingBack)) {
                co_return InsertionOutcome::Pasted;
            }
        } else {
            QCoro::Task<bool> restoring = selection->restore(*saved);
            co_await std::move(restoring);
            if (!self) {
                co_return InsertionOutcome::Pasted;
            }
        }
    }
    m_pasteInProgress = false;
    co_return InsertionOutcome::Pasted;
}

QCoro::Task<bool> AccessibilityManager::stillHoldsPastedText(ClipboardService *selection, QString text)
{
    if (selection->holdsOwnText(text)) {
        co_return true;
    }
    // A program that read the text during the paste and then took the clipboard is a clipboard
    // manager keeping the text, or a program the user copied something else in: only what it
    // holds tells.
    if (!selection->holdsPastedText(text)) {
        co_return false;
    }
    QPointer<AccessibilityManager> self(this);
    const QPointer<ClipboardService> clipboard(selection);
    for (int attempt = 1;; ++attempt) {
        QCoro::Task<std::optional<ClipboardContent>> reading = clipboard->read();
        const std::optional<ClipboardContent> content = co_await std::move(reading);
        if (!self || !clipboard) {
            co_return false;
        }
        if (content) {
            const std::optional<QString> held = content->text();
            co_return held.has_value() && isSameTextToAPerson(*held, text) && clipboard->holdsPastedText(text);
        }
        // Unread, it may be the user's: theirs stays once someone else took the clipboard, or
        // after the last attempt.
        if (attempt >= readBackAttempts || !clipboard->holdsPastedText(text) || m_quitPasteWaitEnded) {
            qCInfo(lcInsertion) << "the clipboard's new owner did not answer; it keeps what it holds";
            co_return false;
        }
        co_await QCoro::sleepFor(readBackPause);
        if (!self || !clipboard) {
            co_return false;
        }
    }
}

QCoro::Task<bool> AccessibilityManager::handOverForQuit(ClipboardService *selection)
{
    QPointer<AccessibilityManager> self(this);
    const QPointer<ClipboardService> clipboard(selection);
    // A manager on a busy machine may take a second or more: the quit's whole bound is theirs.
    const QDeadlineTimer end = m_quitHandOverEnd.value_or(QDeadlineTimer(quitHandOverWait));
    QElapsedTimer waited;
    waited.start();
    while (clipboard && clipboard->ownsSelection() && !end.hasExpired()) {
        co_await QCoro::sleepFor(std::chrono::milliseconds(20));
        if (!self) {
            co_return false;
        }
    }
    if (clipboard && clipboard->ownsSelection()) {
        qCInfo(lcInsertion) << "quitting: no clipboard manager took the clipboard over within" << waited.elapsed()
                            << "ms";
    } else {
        qCInfo(lcInsertion) << "quitting: the clipboard was taken over after" << waited.elapsed() << "ms";
    }
    co_return true;
}

QCoro::Task<bool> AccessibilityManager::putBackForQuit(
    ClipboardService *selection, QString text, ClipboardContent saved)
{
    QPointer<AccessibilityManager> self(this);
    const QPointer<ClipboardService> clipboard(selection);
    // The process may end on the next turn, before a clipboard manager that read the dictation
    // has copied the user's clipboard back.
    const bool handOver = !saved.isEmpty() && selection->isPastedTextReadByOthers();
    for (;;) {
        QCoro::Task<bool> restoring = clipboard->restore(saved);
        co_await std::move(restoring);
        if (!self || !clipboard) {
            co_return false;
        }
        if (!handOver) {
            co_return true;
        }
        QCoro::Task<bool> handingOver = handOverForQuit(clipboard);
        if (!co_await std::move(handingOver) || !clipboard) {
            co_return false;
        }
        if (clipboard->ownsSelection() || m_quitHandOverEnd->hasExpired() || !clipboard->holdsPastedText(text)) {
            co_return true; // not taken over in time, or someone copied something since: theirs stays
        }
        // A busy manager may take the clipboard only after the put-back, with its copy of the
        // dictation: the user's would be lost with this process.
        QCoro::Task<std::optional<ClipboardContent>> reading = clipboard->read();
        const std::optional<ClipboardContent> held = co_await std::move(reading);
        if (!self || !clipboard) {
            co_return false;
        }
        const std::optional<QString> heldText = held ? held->text() : std::nullopt;
        const std::optional<QString> savedText = saved.text();
        if (!heldText || !isSameTextToAPerson(*heldText, text) || (savedText && isSameTextToAPerson(*savedText, text))
            || !clipboard->holdsPastedText(text) || m_quitHandOverEnd->hasExpired()) {
            co_return true;
        }
        qCInfo(lcInsertion) << "quitting: a clipboard manager took the dictation over after the user's clipboard "
                               "was put back; it is put back again";
    }
}

void AccessibilityManager::finishPastesForQuit(std::chrono::milliseconds within)
{
    m_quitHandOverEnd = QDeadlineTimer(within + quitHandOverWait);
    QTimer::singleShot(within, this, [this] {
        m_quitPasteWaitEnded = true;
        Q_EMIT quitPasteWaitEnded();
    });
}

QCoro::Task<std::optional<bool>> AccessibilityManager::waitForTextRequestBeforeQuit(
    ClipboardService *selection, quint64 window)
{
    // A future rather than an awaited signal, as for the focused element: the request may
    // settle after the quit has cut the wait short.
    struct Race {
        std::optional<bool> requested;
        QPromise<void> done;
        Race()
        {
            done.start();
        }
        void settle(std::optional<bool> value)
        {
            if (!done.future().isFinished()) {
                requested = value;
                done.finish();
            }
        }
    };
    auto race = std::make_shared<Race>();
    // The watch begins here, before the event loop runs again, so no request is missed.
    [](ClipboardService *clipboard, quint64 window, std::shared_ptr<Race> race) -> QCoro::Task<> {
        QCoro::Task<bool> watching = clipboard->waitForTextRequest(window, pasteRequestTimeout);
        const bool requested = co_await std::move(watching);
        race->settle(requested);
    }(selection, window, race);
    // A target that has asked has the text, though it may still be asking (the quiet period).
    const auto cutShort = [race, clipboard = QPointer<ClipboardService>(selection), window] {
        race->settle(clipboard && clipboard->isTextRequested(window) ? std::optional(true) : std::nullopt);
    };
    if (m_quitPasteWaitEnded) {
        cutShort();
    }
    QObject ending;
    connect(this, &AccessibilityManager::quitPasteWaitEnded, &ending, cutShort);
    QFuture<void> done = race->done.future();
    co_await done;
    co_return race->requested;
}

QCoro::Task<AccessibilityManager::InsertionOutcome> AccessibilityManager::givePasteUpForQuit(
    ClipboardService *selection, QString text, ClipboardContent saved)
{
    QPointer<AccessibilityManager> self(this);
    qCInfo(lcInsertion) << "quitting: the paste is given up and the clipboard put back";
    // Someone copied something since: theirs stays.
    if (selection->holdsPastedText(text)) {
        QCoro::Task<bool> puttingBack = putBackForQuit(selection, text, std::move(saved));
        if (!co_await std::move(puttingBack)) {
            co_return InsertionOutcome::NotCopied;
        }
    }
    m_pasteInProgress = false;
    // No keystroke went out, and the text is not on the clipboard.
    co_return InsertionOutcome::NotCopied;
}
