#pragma once

#include <QMetaObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <optional>

class OverlayManager;

// The overlay as the dictation sessions share it: each session shows its own state, and a
// session that is finishing touches only what it showed itself, never a newer session's
// "Listening..." or processing. Notices (where a dictation's text went) are never dropped:
// they wait while a newer session records or processes, and one at a time they take the
// warning card, the next once the user has dismissed the one before. GUI thread only.
class SessionOverlay
{
public:
    // `overlay` may be null: nothing is shown.
    explicit SessionOverlay(OverlayManager *overlay);
    ~SessionOverlay();
    SessionOverlay(const SessionOverlay &) = delete;
    SessionOverlay &operator=(const SessionOverlay &) = delete;

    OverlayManager *overlayManager() const;

    // What a session that has not started yet waits for, on the warning card; its listening,
    // processing or warning replaces it. Notices wait meanwhile.
    void showWaiting(quint64 session, const QString &message);
    void showListening(quint64 session);
    void showProcessing(quint64 session);
    // The session's own warning (it did not start), shown at once; a notice it covers comes
    // back after it.
    void showWarning(quint64 session, const QString &message);
    // Hides the overlay when it shows this session's state; a waiting notice is shown instead.
    void hide(quint64 session);
    // A session's last word to the user. Shown at once while no newer session records or
    // processes and no other notice is on screen; otherwise it waits its turn.
    void notify(quint64 session, const QString &message);
    bool shows(quint64 session) const;

private:
    enum class Shown { nothing, warning, notice, waiting };
    // What we put on the warning card, if the user has not dismissed it since.
    Shown onScreen() const;
    void showNext();
    // Takes the session's waiting text off the card, if it is still there.
    void endWaiting(quint64 session);
    void display(const QString &message, Shown kind);

    QPointer<OverlayManager> m_overlay;
    QMetaObject::Connection m_dismissed;
    quint64 m_owner = 0;
    // The owner records or processes: notices wait, so none covers that.
    bool m_ownerBusy = false;
    QStringList m_waiting;
    QString m_shownText;
    Shown m_shown = Shown::nothing;
};
