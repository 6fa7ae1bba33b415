#pragma once

#include <QPointer>
#include <QString>
#include <optional>

class OverlayManager;

// The overlay as the dictation sessions share it: each session shows its own state, and a
// session that is finishing touches only what it showed itself, never a newer session's
// "Listening..." or processing. GUI thread only.
class SessionOverlay
{
public:
    void setOverlayManager(OverlayManager *overlay);
    OverlayManager *overlayManager() const;

    void showListening(quint64 session);
    void showProcessing(quint64 session);
    void showWarning(quint64 session, const QString &message);
    // Hides the overlay when it shows this session's state; a notice held back for this
    // session's successor's sake is shown instead.
    void hide(quint64 session);
    // A session's last word to the user. Shown at once while the overlay is this session's or
    // no newer session has shown anything; otherwise held until the newer session is done
    // with the overlay, so it is never lost and never covers a recording.
    void notify(quint64 session, const QString &message);
    bool shows(quint64 session) const;

private:
    QPointer<OverlayManager> m_overlay;
    quint64 m_owner = 0;
    std::optional<QString> m_heldNotice;
};
