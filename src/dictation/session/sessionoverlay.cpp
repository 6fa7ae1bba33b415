/*
 * Arbitrates the shared overlay between sessions. m_owner is the session whose state is shown,
 * m_ownerBusy marks it recording or processing, and notices queue in m_waiting. display records
 * what was last put on the warning card and of what kind, and onScreen compares that with the
 * overlay's current warning to learn whether the card is still up. showNext moves the first queued
 * notice onto the card when no owner is busy and the card is free; it runs when a notice arrives,
 * when a session hides, and when the user dismisses the card.
 */
#include "sessionoverlay.h"

#include "dictation/overlay/overlaymanager.h"

SessionOverlay::SessionOverlay(OverlayManager *overlay) : m_overlay(overlay)
{
    if (overlay) {
        // The OK button: the next waiting notice takes the card.
        m_dismissed = QObject::connect(overlay, &OverlayManager::warningMessageChanged, overlay, [this] {
            if (m_overlay && !m_overlay->warningMessage()) {
                showNext();
            }
        });
    }
}

SessionOverlay::~SessionOverlay()
{
    // The connection's context is the overlay manager, not this object, so it is cut by hand or
    // the lambda could reach a destroyed this.
    QObject::disconnect(m_dismissed);
}

OverlayManager *SessionOverlay::overlayManager() const
{
    return m_overlay.data();
}

bool SessionOverlay::shows(quint64 session) const
{
    return m_owner == session;
}

SessionOverlay::Shown SessionOverlay::onScreen() const
{
    // Reports nothing when the card's text differs from what was displayed, as after the user
    // dismissed it or something else replaced it.
    if (m_shown == Shown::nothing || !m_overlay || m_overlay->warningMessage() != std::optional(m_shownText)) {
        return Shown::nothing;
    }
    return m_shown;
}

void SessionOverlay::display(const QString &message, Shown kind)
{
    m_shownText = message;
    m_shown = kind;
    if (m_overlay) {
        m_overlay->showWarning(message);
    }
}

void SessionOverlay::showNext()
{
    if (m_ownerBusy || m_waiting.isEmpty() || onScreen() != Shown::nothing) {
        return;
    }
    display(m_waiting.takeFirst(), Shown::notice);
}

void SessionOverlay::showWaiting(quint64 session, const QString &message)
{
    m_owner = session;
    m_ownerBusy = true;
    if (onScreen() == Shown::notice) {
        // A covered notice goes to the front, so it is the next one shown, ahead of older waiting
        // ones.
        m_waiting.prepend(m_shownText);
    }
    display(message, Shown::waiting);
}

void SessionOverlay::endWaiting(quint64 session)
{
    // The warning card is drawn over the other cards.
    if (m_owner == session && onScreen() == Shown::waiting) {
        m_shown = Shown::nothing;
        // Reached only when onScreen saw the overlay present, so m_overlay is non-null here.
        m_overlay->hideWarning();
    }
}

void SessionOverlay::showListening(quint64 session)
{
    endWaiting(session);
    m_owner = session;
    m_ownerBusy = true;
    if (m_overlay) {
        m_overlay->showListening();
    }
}

void SessionOverlay::showProcessing(quint64 session)
{
    endWaiting(session);
    m_owner = session;
    m_ownerBusy = true;
    if (m_overlay) {
        m_overlay->showProcessing();
    }
}

void SessionOverlay::showWarning(quint64 session, const QString &message)
{
    m_owner = session;
    m_ownerBusy = false;
    // The user's press is answered at once; a notice it covers is not lost.
    if (onScreen() == Shown::notice) {
        m_waiting.prepend(m_shownText);
    }
    display(message, Shown::warning);
}

void SessionOverlay::hide(quint64 session)
{
    if (m_owner != session) {
        return;
    }
    m_ownerBusy = false;
    m_shown = Shown::nothing;
    if (!m_waiting.isEmpty()) {
        // The warning card replaces this session's state.
        showNext();
        return;
    }
    if (m_overlay) {
        m_overlay->hide();
    }
}

void SessionOverlay::notify(quint64 session, const QString &message)
{
    // Sessions are numbered in start order: an owner with a higher number is newer.
    if (session >= m_owner) {
        m_owner = session;
        m_ownerBusy = false;
    }
    // For an older session the owner and its busy flag stay, so the notice only queues: with owner
    // 5 processing, notify(4) waits until hide(5) shows it.
    m_waiting.append(message);
    showNext();
}
