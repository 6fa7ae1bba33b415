#pragma once

#include "core/permissionreason.h"
#include "core/sharedinstance.h"
#include "platform/accessibilityservice.h"
#include "platform/frontmostapplication.h"
#include "platform/synthetickeyboard.h"

#include <QCoro/QCoroTask>
#include <QDeadlineTimer>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QTimer>
#include <QtQml/qqmlregistration.h>
#include <chrono>
#include <optional>

class ClipboardService;
struct ClipboardContent;
class QQmlEngine;
class QJSEngine;

// Holds the Accessibility trust state and puts finished text into the application the
// dictation targeted: directly through the accessibility layer, or by pasting.
class AccessibilityManager : public QObject, public SharedInstance<AccessibilityManager>
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool isAuthorized READ isAuthorized NOTIFY isAuthorizedChanged FINAL)
    Q_PROPERTY(bool hasResolvedAuthorizationStatus READ hasResolvedAuthorizationStatus NOTIFY
            hasResolvedAuthorizationStatusChanged FINAL)

public:
    // What became of a text. Whenever it did not reach the field it waits on the clipboard,
    // unless the outcome is NotCopied.
    enum class InsertionOutcome {
        NotInserted, // no trust, or no application to insert into; the text waits on the clipboard
        InsertedByAccessibility,
        Pasted,
        LeftOnClipboard, // the target could not be reached; the text waits on the clipboard
        NotCopied, // neither inserted nor on the clipboard: the clipboard could not be taken
    };
    Q_ENUM(InsertionOutcome)

    static inline const QStringList pasteOnlyBundleIdentifiers = {
        u"com.microsoft.VSCode"_qs,
        u"com.todesktop.230313mzl4w4u92"_qs,
        u"com.slack.Slack"_qs,
        u"com.spotify.client"_qs,
        u"com.discord.Discord"_qs,
        u"com.figma.Desktop"_qs,
        u"com.notion.Notion"_qs,
        u"com.github.GitHub-Desktop"_qs,
        u"com.whatsapp.WhatsApp"_qs,
        u"com.tinyspeck.slackmacgap"_qs,
        u"com.obsidian.md"_qs,
        u"com.postmanlabs.mac"_qs,
        u"com.apple.mail"_qs,
    };
    static inline const QStringList textInputRoles
        = { u"AXTextField"_qs, u"AXTextArea"_qs, u"AXComboBox"_qs, u"AXSearchField"_qs };
    // The accessibility role of a terminal's text (VTE's, for one).
    static inline const QString terminalRole = u"terminal"_qs;
    // The toolkit name of programs built on Chromium (Electron, CEF) on the accessibility bus.
    static inline const QString chromiumToolkit = u"Chromium"_qs;

    static constexpr std::chrono::milliseconds permissionPollInterval { 1000 };
    // Finding another application's focused element waits on that application: one overall
    // limit, after which it counts as no answer. With the second ask's moment below, it is all a
    // press waits on the field: the capture runs meanwhile, but "Listening..." waits for the answer.
    static constexpr std::chrono::milliseconds focusDeadline { 300 };
    // Asked again after "nothing in focus", a program has at least this long, past focusDeadline
    // if need be: a responsive one answers in a few milliseconds.
    static constexpr std::chrono::milliseconds secondFocusAskMinimum { 100 };
    // The window manager needs a few milliseconds to activate a window; a slow one more.
    static constexpr std::chrono::milliseconds activationTimeout { 500 };
    static constexpr std::chrono::milliseconds activationCheckInterval { 5 };
    // The dictation shortcut's keys must be up before Control+V, or they merge into it.
    static constexpr std::chrono::milliseconds keyReleaseTimeout { 3000 };
    static constexpr std::chrono::milliseconds keyReleaseCheckInterval { 10 };
    // The target fetches the text from our event loop after the keystroke (see the benchmark); a
    // loaded machine or a busy browser tab can take well over a second. Without its request the
    // text stays on the clipboard.
    static constexpr std::chrono::milliseconds pasteRequestTimeout { 3000 };
    // At quit, how long a paste still waiting may wait on: the user's clipboard must be back
    // before the process ends (the quit waits 3.5 s at most) where no keystroke went out. The
    // hand-over below follows it, and both end inside the quit's bound.
    static constexpr std::chrono::milliseconds quitPasteWait { 1800 };
    // At quit, how long after the paste wait a clipboard manager that read the dictation may still
    // take to make its copy (of the dictation left for a late paste, or of the user's clipboard
    // put back, which may begin earlier and then has the time in between too). On a busy machine
    // a manager took over 500 ms to copy the user's clipboard put back, which then went with us.
    static constexpr std::chrono::milliseconds quitHandOverWait { 1500 };
    // A clipboard manager that took the text over may be busy with its copy when we read it back:
    // each read waits 1 s for an answer. No answer is not another content, so it is read again.
    static constexpr int readBackAttempts = 5;
    static constexpr std::chrono::milliseconds readBackPause { 50 };

    // The services must outlive the manager. `primarySelection` (the PRIMARY selection) is where
    // terminals that paste with Shift+Insert take the text from; without it they get none.
    AccessibilityManager(FrontmostApplicationService *frontmost, AccessibilityService *accessibility,
        SyntheticKeyboardService *keyboard, ClipboardService *clipboard, ClipboardService *primarySelection = nullptr,
        QObject *parent = nullptr);
    ~AccessibilityManager() override;

    bool isAuthorized() const;
    bool hasResolvedAuthorizationStatus() const;
    bool isPermissionPolling() const;

    Q_INVOKABLE void checkPermission();
    Q_INVOKABLE void requestPermission();
    void startPermissionPolling();
    // Why this desktop does not let Tavlen type into other applications; none when it does.
    QCoro::Task<std::optional<PermissionProblem>> diagnoseTrust();

    // Finding the element and reading what it is are bounded together by focusDeadline. Never
    // holds the GUI thread.
    // False only when the application answered and has no text field in focus: one that cannot
    // be asked (not on the accessibility bus, no bus, no answer in time) gets the text pasted.
    QCoro::Task<bool> isTextInputFocused();
    // No target: the frontmost application.
    QCoro::Task<InsertionOutcome> insertText(QString text, std::optional<RunningApplication> target = std::nullopt);

    static bool isBrowserBundle(const QString &bundleIdentifier);
    // The terminal's paste keys when the application is a terminal of the table.
    static std::optional<PasteKeys> terminalPasteKeys(const RunningApplication &application);
    // The keys that paste in the application: a terminal's (by the table, or by the role of the
    // element a write found there), else Ctrl+V.
    PasteKeys pasteKeysFor(const RunningApplication &application) const;
    // The keys that paste a text the insertion left behind in `target`: Shift+Insert only where
    // the PRIMARY selection holds it too (a paste with Shift+Insert that did not land).
    PasteKeys pasteKeysForLeftText(const std::optional<RunningApplication> &target, InsertionOutcome outcome) const;
    static bool isPasteOnlyApp(const QString &bundleIdentifier, const QString &applicationName);
    static bool isChromiumToolkit(const QString &toolkit);
    // Whether the element takes text; none when it did not answer.
    static std::optional<bool> isEditableTextElement(const AccessibleElement &element);
    QCoro::Task<InsertionOutcome> pasteViaPasteboard(
        QString text, qint64 processIdentifier, RunningApplication application);
    // Finding the element is bounded by focusDeadline; a write that has begun runs to its end.
    QCoro::Task<bool> insertViaAccessibility(QString text, RunningApplication application);
    enum class WriteResult {
        Written,
        NotWritten, // the field is as it was (or holds only a deletion a paste completes)
        Uncertain, // a refused write may have landed: pasting could insert the text twice
    };
    Q_ENUM(WriteResult)
    // The write itself, on the element (any thread). A refused write is checked against the field:
    // only the text in place at the insertion point counts as written.
    static WriteResult writeIntoElement(AccessibleElement &element, const QString &text);
    // Quitting: once `within` has passed, a paste still waiting for its target's activation or
    // the shortcut's keys sends no keystroke and puts the user's clipboard back, and a paste that
    // begins then does not begin. One whose keystroke is out and whose target has not asked yet
    // leaves the text on the clipboard for its late request; later texts then leave it alone.
    // Whatever a clipboard manager still copies from us is handed over by `within` plus
    // quitHandOverWait.
    void finishPastesForQuit(std::chrono::milliseconds within = quitPasteWait);

Q_SIGNALS:
    void isAuthorizedChanged();
    void hasResolvedAuthorizationStatusChanged();
    // The quit's wait for pastes has run out.
    void quitPasteWaitEnded();

private:
    QCoro::Task<> runTrustCheck(bool withPrompt);
    void publishTrust(bool trusted);
    void stopPermissionPolling();
    QCoro::Task<bool> waitForActivation(RunningApplication application);
    QCoro::Task<bool> waitForKeysReleased();
    // Until no paste holds the clipboard; false when the manager went away meanwhile.
    QCoro::Task<bool> waitForPasteToFinish();
    // std::nullopt when the deadline passed before `work` began. With `boundWork` the deadline
    // also covers the work itself (it must then have no effect worth waiting for). `request`, when
    // given, tells the caller afterwards what the search found.
    QCoro::Task<std::optional<bool>> onFocusedElement(qint64 processIdentifier, FocusedElementWork work, bool boundWork,
        std::shared_ptr<FocusedElementRequest> request = {}, std::chrono::milliseconds deadline = focusDeadline);
    QCoro::Task<InsertionOutcome> leaveOnClipboard(QString text);
    QCoro::Task<InsertionOutcome> pasteThrough(
        QString text, RunningApplication application, PasteKeys keys, ClipboardService *selection);
    QCoro::Task<WriteResult> writeViaAccessibility(QString text, RunningApplication application);
    // The clipboard still holds the pasted text (as a person reads it), so the user's may be put
    // back over it.
    QCoro::Task<bool> stillHoldsPastedText(ClipboardService *selection, QString text);
    // Quitting: serves the clipboard until another program has taken it over (a clipboard manager
    // making its copy), until the quit's hand-over ends.
    QCoro::Task<bool> handOverForQuit(ClipboardService *selection);
    // Quitting: puts the user's clipboard back over the pasted text and hands it over to a
    // clipboard manager that read the text, until the quit's hand-over ends.
    QCoro::Task<bool> putBackForQuit(ClipboardService *selection, QString text, ClipboardContent saved);
    // Whether the target asked for the text; none when the quit's wait ran out before it asked.
    QCoro::Task<std::optional<bool>> waitForTextRequestBeforeQuit(ClipboardService *selection, quint64 window);
    // A paste cut short by the quit before its keystroke: the user's clipboard back instead of
    // the dictation.
    QCoro::Task<InsertionOutcome> givePasteUpForQuit(ClipboardService *selection, QString text, ClipboardContent saved);

    FrontmostApplicationService *m_frontmost;
    AccessibilityService *m_accessibility;
    SyntheticKeyboardService *m_keyboard;
    ClipboardService *m_clipboard;
    ClipboardService *m_primarySelection;
    // Windows whose focused element had the terminal role: pasted into with the terminal's keys.
    QSet<quint64> m_terminalWindows;
    // Processes whose toolkit is Chromium: reached like a browser, by paste.
    QSet<qint64> m_chromiumProcesses;
    bool m_isAuthorized = false;
    bool m_hasResolvedAuthorizationStatus = false;
    std::unique_ptr<QTimer> m_permissionPollTimer;
    // One paste at a time: each saves and restores the clipboard. Text left on the clipboard
    // waits for the paste too.
    bool m_pasteInProgress = false;
    bool m_quitPasteWaitEnded = false;
    // When every hand-over of the quit ends; none while not quitting.
    std::optional<QDeadlineTimer> m_quitHandOverEnd;
    // Selections on which the quit left a dictation for its target's late request.
    QSet<const ClipboardService *> m_keptForLateRequest;
};
