/*
 * Holds the permission, status and sign-in flags as properties and derives the window's screen
 * from them. Every setter that changes a value emits its notification and then re-derives the
 * screen through evaluate, which emits screenChanged only when the choice differs. Changes to the
 * permission or status flags, or to the state, also push "nothing missing" into AppState's stored
 * completion flag, but only once both status flags are set, and always one event-loop pass later.
 */
#include "rootviewmodel.h"

#include <QTimer>

RootViewModel::RootViewModel(QObject *parent) : QObject(parent)
{ }

bool RootViewModel::microphoneAuthorized() const
{
    return m_microphoneAuthorized;
}

void RootViewModel::setMicrophoneAuthorized(bool authorized)
{
    setFlag(m_microphoneAuthorized, authorized, &RootViewModel::microphoneAuthorizedChanged);
}

bool RootViewModel::speechAuthorized() const
{
    return m_speechAuthorized;
}

void RootViewModel::setSpeechAuthorized(bool authorized)
{
    setFlag(m_speechAuthorized, authorized, &RootViewModel::speechAuthorizedChanged);
}

bool RootViewModel::hasInitializedAuthorizationStatus() const
{
    return m_hasInitializedAuthorizationStatus;
}

void RootViewModel::setHasInitializedAuthorizationStatus(bool initialized)
{
    setFlag(m_hasInitializedAuthorizationStatus, initialized, &RootViewModel::hasInitializedAuthorizationStatusChanged);
}

bool RootViewModel::accessibilityAuthorized() const
{
    return m_accessibilityAuthorized;
}

void RootViewModel::setAccessibilityAuthorized(bool authorized)
{
    setFlag(m_accessibilityAuthorized, authorized, &RootViewModel::accessibilityAuthorizedChanged);
}

bool RootViewModel::hasResolvedAuthorizationStatus() const
{
    return m_hasResolvedAuthorizationStatus;
}

void RootViewModel::setHasResolvedAuthorizationStatus(bool resolved)
{
    setFlag(m_hasResolvedAuthorizationStatus, resolved, &RootViewModel::hasResolvedAuthorizationStatusChanged);
}

bool RootViewModel::shouldShowSignIn() const
{
    return m_shouldShowSignIn;
}

void RootViewModel::setShouldShowSignIn(bool show)
{
    if (m_shouldShowSignIn == show) {
        return;
    }
    m_shouldShowSignIn = show;
    Q_EMIT shouldShowSignInChanged();
    // The sign-in flag plays no part in the stored completion flag, so unlike setFlag this does
    // not sync it.
    evaluate();
}

AppState *RootViewModel::appState() const
{
    return m_appState;
}

void RootViewModel::setAppState(AppState *state)
{
    if (m_appState == state) {
        return;
    }
    if (m_appState) {
        // Drops every connection from the old state to this model, so its changes no longer
        // re-derive the screen.
        disconnect(m_appState, nullptr, this, nullptr);
    }
    m_appState = state;
    if (state) {
        connect(state, &AppState::hasCompletedPermissionsChanged, this, &RootViewModel::evaluate);
        // The screen is chosen again once the state is gone, so the choice no longer depends on
        // it.
        connect(state, &QObject::destroyed, this, &RootViewModel::evaluate);
    }
    Q_EMIT appStateChanged();
    // The flags may have been bound before the state: bring the stored flag in line now.
    syncPermissionsCompletion();
    evaluate();
}

bool RootViewModel::permissionStatusResolved() const
{
    // Both status flags must be set before the permission flags are trusted; until then the
    // permissions screen is never chosen.
    return m_hasInitializedAuthorizationStatus && m_hasResolvedAuthorizationStatus;
}

bool RootViewModel::isMissingPermissions() const
{
    return !(m_microphoneAuthorized && m_speechAuthorized && m_accessibilityAuthorized);
}

RootViewModel::ScreenChoice RootViewModel::screen() const
{
    return m_screen;
}

void RootViewModel::refreshPermissionStatus()
{
    Q_EMIT permissionStatusRefreshRequested();
}

// Shared setter for the five permission and status flags. It ignores an unchanged value; otherwise
// it stores the value, notifies through the member-function pointer, syncs the stored flag, then
// re-derives the screen.
void RootViewModel::setFlag(bool &member, bool value, void (RootViewModel::*changed)())
{
    if (member == value) {
        return;
    }
    member = value;
    Q_EMIT(this->*changed)();
    syncPermissionsCompletion();
    evaluate();
}

void RootViewModel::syncPermissionsCompletion()
{
    // Before the status resolves, the permission flags still hold their false defaults and would
    // write false.
    if (!permissionStatusResolved() || !m_appState) {
        return;
    }
    const bool completed = !isMissingPermissions();
    // An equal value schedules nothing, so no needless writes reach the state.
    if (m_appState->hasCompletedPermissions() == completed) {
        return;
    }
    // Written from a later pass of the event loop, with the value fixed now, so that the
    // write never happens inside the change notification that caused it.
    QTimer::singleShot(0, m_appState, [state = m_appState, completed] {
        if (state) {
            state->setHasCompletedPermissions(completed);
        }
    });
}

void RootViewModel::evaluate()
{
    const ScreenChoice next = chooseScreen();
    if (next == m_screen) {
        return;
    }
    m_screen = next;
    Q_EMIT screenChanged();
}

RootViewModel::ScreenChoice RootViewModel::chooseScreen() const
{
    const bool completed = m_appState && m_appState->hasCompletedPermissions();
    // For example: resolved, all three granted, stored flag false gives permissions. The sync has
    // scheduled a write of true, and when that change is notified the screen moves on to signIn or
    // main.
    if (permissionStatusResolved() && (isMissingPermissions() || !completed)) {
        return ScreenChoice::permissions;
    }
    // Sign-in is reached only when permissions are settled or their status is not yet resolved.
    if (m_shouldShowSignIn) {
        return ScreenChoice::signIn;
    }
    return ScreenChoice::main;
}
