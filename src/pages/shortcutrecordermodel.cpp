/*
 * Drives the recording and storage of the dictation shortcut. startRecording suspends the global
 * grabs, and recordKeyPress turns the next full combination into a shortcut, ending the recording
 * before handleShortcutChange validates and stores it through GlobalShortcutService. A shortcut
 * that validateShortcut refuses, or whose grab another program already holds, fills the alert
 * fields, and restoreLastValidShortcut puts m_lastValidShortcut back, or resets the name when
 * there is none. The alert's buttons apply fixed suggestions and check the grab the same way.
 * endRecording is the only place that lifts the suspension, and cancel, key press, clear,
 * deactivation and destruction all reach it.
 */
#include "shortcutrecordermodel.h"

#include "core/analyticsmanager.h"
#include "core/shortcutname.h"
#include "platform/globalshortcutservice.h"

#include <QGuiApplication>

namespace
{
constexpr int escapeKeyCode = 53;
}

ShortcutRecorderModel::ShortcutRecorderModel(
    GlobalShortcutService *shortcuts, AnalyticsManager *analytics, QObject *parent)
    : QObject(parent), m_shortcuts(shortcuts), m_analytics(analytics)
{
    if (m_shortcuts) {
        // Seeding the rollback target here means a refusal before any captureCurrentShortcut still
        // has a shortcut to restore.
        m_lastValidShortcut = m_shortcuts->shortcut(startVoiceRecording().name);
    }
    // Losing the focus ends a recording: the keys it waits for go to another window now.
    if (qGuiApp) {
        connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            // Inactive, hidden and suspended states all count, since only ApplicationActive keeps
            // a recording going.
            if (state != Qt::ApplicationActive) {
                cancelRecording();
            }
        });
    }
}

ShortcutRecorderModel::~ShortcutRecorderModel()
{
    endRecording();
    releaseShared(this);
}

bool ShortcutRecorderModel::recording() const
{
    return m_recording;
}

QString ShortcutRecorderModel::noShortcutText() const
{
    return shortcutDisplayText(GlobalShortcutService::makeShortcut(KeyCode::Slash, KeyboardShortcut::Option));
}

bool ShortcutRecorderModel::showingShortcutError() const
{
    return m_showingShortcutError;
}

QString ShortcutRecorderModel::shortcutErrorMessage() const
{
    return m_shortcutErrorMessage;
}

QString ShortcutRecorderModel::shortcutSuggestion() const
{
    return m_shortcutSuggestion;
}

std::optional<KeyboardShortcut> ShortcutRecorderModel::lastValidShortcut() const
{
    return m_lastValidShortcut;
}

void ShortcutRecorderModel::captureCurrentShortcut()
{
    if (m_shortcuts) {
        m_lastValidShortcut = m_shortcuts->shortcut(startVoiceRecording().name);
    }
}

void ShortcutRecorderModel::startRecording()
{
    // A second start while recording returns early, so the suspension is set once and
    // endRecording's single lift balances it.
    if (m_recording || !m_shortcuts) {
        return;
    }
    m_shortcuts->setGrabsSuspended(true);
    m_recording = true;
    Q_EMIT recordingChanged();
}

void ShortcutRecorderModel::cancelRecording()
{
    endRecording();
}

void ShortcutRecorderModel::endRecording()
{
    // This guard keeps repeated cancels (focus loss, hiding, both destructors) from lifting the
    // suspension twice or emitting recordingChanged again.
    if (!m_recording) {
        return;
    }
    m_recording = false;
    if (m_shortcuts) {
        m_shortcuts->setGrabsSuspended(false);
    }
    Q_EMIT recordingChanged();
}

void ShortcutRecorderModel::clearShortcut()
{
    endRecording();
    // The recording ends first, so the suspension is lifted before the cleared shortcut is stored.
    handleShortcutChange(std::nullopt);
}

bool ShortcutRecorderModel::recordKeyPress(quint32 nativeKeyCode, quint32 nativeModifiers)
{
    if (!m_recording || !m_shortcuts) {
        return false;
    }
    const auto shortcut = m_shortcuts->shortcutForKeyPress(nativeKeyCode, nativeModifiers);
    if (!shortcut) {
        return true; // a modifier on its way to a combination
    }
    // Lifted first: the new shortcut is grabbed by the store below.
    endRecording();
    // Escape ends the recording with nothing stored; any other combination, such as Ctrl+Space,
    // goes on to validation.
    if (shortcut->keyCode != escapeKeyCode) {
        handleShortcutChange(shortcut);
    }
    return true;
}

void ShortcutRecorderModel::handleShortcutChange(const std::optional<KeyboardShortcut> &shortcut)
{
    if (!m_shortcuts) {
        return;
    }
    const QString &name = startVoiceRecording().name;
    if (const auto issue = validateShortcut(shortcut)) {
        presentShortcutError(*issue);
        restoreLastValidShortcut();
        return;
    }
    m_shortcuts->setShortcut(shortcut, name);
    if (!shortcut) {
        return; // cleared: the last valid shortcut stays for a later rollback
    }
    // Whether the grab succeeded is only known after setShortcut has tried it, hence the check
    // after storing and the rollback on alreadyTaken.
    if (m_shortcuts->grabStatus(name) == GlobalShortcutService::GrabStatus::alreadyTaken) {
        presentShortcutError({ alreadyTakenWarning, alreadyTakenSuggestion });
        restoreLastValidShortcut();
        return;
    }
    // Only a shortcut that passed both the rules and the grab becomes the rollback target.
    m_lastValidShortcut = shortcut;
}

void ShortcutRecorderModel::restoreLastValidShortcut()
{
    const QString &name = startVoiceRecording().name;
    if (m_lastValidShortcut) {
        m_shortcuts->setShortcut(m_lastValidShortcut, name);
    } else {
        m_shortcuts->reset({ name });
    }
}

void ShortcutRecorderModel::applyFnF5()
{
    trackButtonClick(tryFnF5Event);
    applySuggestion(GlobalShortcutService::makeShortcut(KeyCode::F5, KeyboardShortcut::Function));
}

void ShortcutRecorderModel::applyControlSpace()
{
    trackButtonClick(tryControlSpaceEvent);
    applySuggestion(GlobalShortcutService::makeShortcut(KeyCode::Space, KeyboardShortcut::Control));
}

void ShortcutRecorderModel::applySuggestion(const KeyboardShortcut &shortcut)
{
    // The alert is closed first, so if the suggestion is taken too, presentShortcutError opens it
    // afresh with the taken warning.
    closeShortcutError();
    if (!m_shortcuts) {
        return;
    }
    const QString &name = startVoiceRecording().name;
    m_shortcuts->setShortcut(shortcut, name);
    // A suggestion another program holds would look set and never fire.
    if (m_shortcuts->grabStatus(name) == GlobalShortcutService::GrabStatus::alreadyTaken) {
        presentShortcutError({ alreadyTakenWarning, alreadyTakenSuggestion });
        restoreLastValidShortcut();
    }
}

void ShortcutRecorderModel::dismissShortcutError()
{
    trackButtonClick(cancelEvent);
    closeShortcutError();
}

void ShortcutRecorderModel::presentShortcutError(const ShortcutIssue &issue)
{
    m_shortcutErrorMessage = issue.warning;
    m_shortcutSuggestion = issue.suggestion;
    m_showingShortcutError = true;
    Q_EMIT shortcutErrorChanged();
}

void ShortcutRecorderModel::closeShortcutError()
{
    // Closing an alert that is not showing emits nothing.
    if (!m_showingShortcutError) {
        return;
    }
    m_showingShortcutError = false;
    Q_EMIT shortcutErrorChanged();
}

void ShortcutRecorderModel::trackButtonClick(const QString &name)
{
    // Without an analytics manager the click is dropped.
    if (m_analytics) {
        m_analytics->trackButtonClick(name);
    }
}
