#pragma once

#include "clipboardservice.h"

#include <QClipboard>
#include <QHash>
#include <QList>
#include <QSet>
#include <QThreadPool>
#include <QTimer>
#include <memory>
#include <optional>

class QMimeData;

// QClipboard's CLIPBOARD selection (or the PRIMARY one, with QClipboard::Selection). On X11 Qt serves the text to other
// applications from the GUI thread's event loop, so nothing may block that loop while a target pastes. Qt claims the
// selection with the last server time it has seen; when another client took the clipboard later, the X server ignores
// the claim (ICCCM). A claim then hands Qt a fresh server time (a property change on the root window, whose
// notification Qt reads) and retries. Another application's clipboard is read on a worker thread over a connection of
// its own. Requests for our clipboard are watched on Qt's connection before Qt answers them; during a paste, other
// applications' requests are held back there and later sent to Qt again. An application is known by its process
// (X-Resource client ids), not only by its X client: some read the clipboard over a connection of their own
// (Alacritty). Changes of the selection's owner come from XFixes on Qt's connection, to a window of ours.
class QtClipboardService : public ClipboardService
{
    Q_OBJECT
public:
    // An owner answers a conversion within this, or counts as not answering.
    static constexpr std::chrono::milliseconds readIdleDeadline { 1000 };
    // A large image over a slow transfer still ends.
    static constexpr std::chrono::milliseconds readOverallDeadline { 5000 };
    // The target has finished pasting once it has asked for the text and then nothing for this
    // long (Chromium asks for the formats again right after the text).
    static constexpr std::chrono::milliseconds requestQuietPeriod { 500 };
    // Other clients' requests wait for the paste's target at most this long (Qt's own clipboard
    // gives up on an owner after 5 s).
    static constexpr std::chrono::milliseconds requestHoldLimit { 4000 };

    explicit QtClipboardService(QObject *parent = nullptr);
    QtClipboardService(QClipboard::Mode mode, QObject *parent = nullptr);
    ~QtClipboardService() override;

    QCoro::Task<std::optional<ClipboardContent>> read() override;
    QCoro::Task<bool> setText(QString text) override;
    QCoro::Task<bool> restore(ClipboardContent content) override;
    void clear() override;
    bool holdsOwnText(const QString &text) const override;
    bool ownsSelection() const override;
    QCoro::Task<bool> waitForTextRequest(quint64 window, std::chrono::milliseconds timeout) override;
    bool isTextRequested(quint64 window) const override;
    void beginPaste(quint64 window) override;
    void endPaste() override;
    bool holdsPastedText(const QString &text) const override;
    bool isPastedTextReadByOthers() const override;

private:
    class RequestFilter;
    class OwnMimeData;
    struct RequestWatch;
    friend class RequestFilter;
    friend class OwnMimeData;

    QCoro::Task<bool> claim(ClipboardContent content);
    void clipboardRequested(quint32 requestor, bool text);
    quint32 clientOf(quint64 resource) const;
    qint64 processOf(quint32 client);
    bool isPasteTarget(quint32 client);
    bool wasServed(quint32 client);
    void ownDataRead(const QString &format);
    bool holdRequest(const void *request, quint32 requestor);
    void requestServed(quint32 requestor);
    void releaseHeldRequests();
    void ownerChanged(quint32 owner);

    std::unique_ptr<RequestFilter> m_filter;
    QList<std::shared_ptr<RequestWatch>> m_watches;
    quint32 m_clientMask = 0;
    // Our own client's resource-id base: a paste into one of our windows reads the clipboard
    // in the process, with no request on the X server.
    quint32 m_ownBase = 0;
    // Qt is serving another client's request, or we read our own clipboard: not a paste of ours.
    bool m_servingRequest = false;
    mutable bool m_readingOwn = false;
    // Each client's process, 0 where unknown; learnt during a paste (a closed client's ids are
    // handed out again).
    QHash<quint32, qint64> m_processes;
    // The X server tells a local client's process (X-Resource 1.2).
    bool m_knowsProcesses = false;
    struct Paste {
        quint32 target = 0;
        // Any client of the target's process asks for it (0: only the target's client).
        qint64 targetProcess = 0;
        // Other clients' requests wait until the target asks, or the hold limit passed.
        bool holding = true;
        // Owner changes queued before our own claim are not about this paste.
        bool claimed = false;
        bool takenOver = false;
        bool copiedElsewhere = false;
        QList<quint32> served;
        // Their processes: a clipboard manager may read over one connection and take the
        // clipboard over with another.
        QSet<qint64> servedProcesses;
    };
    std::optional<Paste> m_paste;
    // Whole SelectionRequest events (32 bytes each, as SendEvent takes them).
    QList<QByteArray> m_heldRequests;
    QTimer m_holdLimit;
    // Receives the XFixes owner changes of CLIPBOARD.
    quint32 m_ownerWatch = 0;
    QClipboard::Mode m_mode = QClipboard::Clipboard;
    // Reads outlive no service: the pool waits for them (each ends by its deadline).
    QThreadPool m_readers;
};
