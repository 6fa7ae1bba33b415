/*
 * Single-slot form of the shared overlay: m_owner names the session whose state is shown, and one
 * notice from an older session is held in m_heldNotice until the owner hides.
 */
#include "sessionoverlay.h"

#include "overlaymanager.h"

void SessionOverlay::setOverlayManager(OverlayManager *overlay)
{
    m_overlay = overlay;
}

OverlayManager *SessionOverlay::overlayManager() const
{
    return m_overlay.data();
}

bool SessionOverlay::shows(quint64 session) const
{
    return m_owner == session;
}

void SessionOverlay::showListening(quint64 session)
{
    m_owner = session;
    if (m_overlay) {
        m_overlay->showListening();
    }
}

void SessionOverlay::showProcessing(quint64 session)
{
    m_owner = session;
    if (m_overlay) {
        m_overlay->showProcessing();
    }
}

void SessionOverlay::showWarning(quint64 session, const QString &message)
{
    m_owner = session;
    // A newer warning replaces one held back.
    m_heldNotice.reset();
    if (m_overlay) {
        m_overlay->showWarning(message);
    }
}

void SessionOverlay::hide(quint64 session)
{
    if (m_owner != session) {
        return;
    }
    if (m_heldNotice) {
        // Shows the held notice instead of hiding and clears it, so a second hide of the same
        // session hides the overlay.
        const QString notice = *std::exchange(m_heldNotice, std::nullopt);
        if (m_overlay) {
            m_overlay->showWarning(notice);
        }
        return;
    }
    if (m_overlay) {
        m_overlay->hide();
    }
}

void SessionOverlay::notify(quint64 session, const QString &message)
{
    // Sessions are numbered in start order: an owner with a higher number is newer.
    if (m_owner > session) {
        // A second held notice replaces the first: only the latest is kept.
        m_heldNotice = message;
        return;
    }
    // showWarning takes ownership for this session and drops any held notice.
    showWarning(session, message);
}
