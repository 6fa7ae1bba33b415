#include "qtclipboardservice.h"

#include "x11clipboardreader.h"

#include <QAbstractNativeEventFilter>
#include <QClipboard>
#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTimer>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QMimeData>
#include <QPointer>
#include <QPromise>
#include <QScopedValueRollback>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <xcb/res.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

Q_LOGGING_CATEGORY(lcClipboard, "tavlen.platform.clipboard")

namespace
{
constexpr int claimAttempts = 5;
const QByteArray utf8PlainText = QByteArrayLiteral("text/plain;charset=utf-8");
constexpr std::chrono::milliseconds timestampWait { 20 };

xcb_connection_t *qtConnection()
{
    const auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t internAtom(xcb_connection_t *connection, const QByteArray &name)
{
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, name.size(), name.constData()), nullptr),
        &std::free);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

QByteArray selectionName(QClipboard::Mode mode)
{
    return mode == QClipboard::Selection ? QByteArrayLiteral("PRIMARY") : QByteArrayLiteral("CLIPBOARD");
}

// The selection's owner is a window of Qt's own X client.
bool qtOwnsClipboard(xcb_connection_t *connection, QClipboard::Mode mode)
{
    const xcb_atom_t clipboard = internAtom(connection, selectionName(mode));
    std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> reply(
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, clipboard), nullptr), &std::free);
    if (!reply || reply->owner == XCB_NONE) {
        return false;
    }
    const xcb_setup_t *setup = xcb_get_setup(connection);
    return (reply->owner & ~setup->resource_id_mask) == setup->resource_id_base;
}

// Any property change on the root window reaches Qt as a PropertyNotify carrying the current
// server time, which Qt then uses for its next selection claim.
void refreshQtTimestamp(xcb_connection_t *connection)
{
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const xcb_atom_t atom = internAtom(connection, QByteArrayLiteral("_TAVLEN_TIMESTAMP"));
    xcb_change_property(connection, XCB_PROP_MODE_APPEND, root, atom, XCB_ATOM_CARDINAL, 32, 0, nullptr);
    xcb_flush(connection);
}

// The process of a local X client (any resource id of it), 0 when the server does not know it.
qint64 clientProcess(xcb_connection_t *connection, quint32 client)
{
    const xcb_res_client_id_spec_t spec { client, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID };
    xcb_generic_error_t *error = nullptr;
    std::unique_ptr<xcb_res_query_client_ids_reply_t, decltype(&std::free)> reply(
        xcb_res_query_client_ids_reply(connection, xcb_res_query_client_ids(connection, 1, &spec), &error), &std::free);
    std::free(error); // a client gone meanwhile: BadValue
    if (!reply) {
        return 0;
    }
    for (auto ids = xcb_res_query_client_ids_ids_iterator(reply.get()); ids.rem > 0;
         xcb_res_client_id_value_next(&ids)) {
        if ((ids.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) != 0
            && xcb_res_client_id_value_value_length(ids.data) == 1) {
            return *xcb_res_client_id_value_value(ids.data);
        }
    }
    return 0;
}

bool knowsClientProcesses(xcb_connection_t *connection)
{
    const xcb_query_extension_reply_t *res = xcb_get_extension_data(connection, &xcb_res_id);
    if (!res || !res->present) {
        return false;
    }
    std::unique_ptr<xcb_res_query_version_reply_t, decltype(&std::free)> version(
        xcb_res_query_version_reply(connection, xcb_res_query_version(connection, 1, 2), nullptr), &std::free);
    return version && (version->server_major > 1 || (version->server_major == 1 && version->server_minor >= 2));
}

// Our own clipboard, copied without asking the X server.
ClipboardContent contentOf(const QMimeData *data)
{
    ClipboardContent content;
    if (!data) {
        return content;
    }
    for (const QString &format : data->formats()) {
        if (format == u"application/x-qt-image"_qs) {
            content.image = qvariant_cast<QImage>(data->imageData());
        } else {
            content.formats.append({ format, data->data(format) });
        }
    }
    return content;
}
}

struct QtClipboardService::RequestWatch {
    quint64 window = 0;
    quint32 client = 0;
    qint64 process = 0;
    bool requested = false;
    // Restarted by each of the client's requests once it has asked for the text.
    QTimer quiet;
    QPromise<void> settled;
    RequestWatch()
    {
        settled.start();
        quiet.setSingleShot(true);
        QObject::connect(&quiet, &QTimer::timeout, [this] {
            settle();
        });
    }
    void settle()
    {
        if (settled.future().isFinished()) {
            return;
        }
        quiet.stop();
        settled.finish();
    }
};

// Sees each SelectionRequest for our selection before Qt answers it (Qt answers it right after).
class QtClipboardService::RequestFilter : public QAbstractNativeEventFilter
{
public:
    RequestFilter(QtClipboardService *service, xcb_connection_t *connection) : m_service(service)
    {
        m_clipboard = internAtom(connection, selectionName(service->m_mode));
        if (const xcb_query_extension_reply_t *xfixes = xcb_get_extension_data(connection, &xcb_xfixes_id);
            xfixes && xfixes->present) {
            m_ownerChange = xfixes->first_event + XCB_XFIXES_SELECTION_NOTIFY;
        }
        // The targets Qt answers for our text (setText); a refused one is asked again in another.
        m_textTargets = { XCB_ATOM_STRING };
        for (const QByteArray &name : { QByteArrayLiteral("UTF8_STRING"), QByteArrayLiteral("TEXT"),
                 QByteArrayLiteral("text/plain"), utf8PlainText }) {
            m_textTargets << internAtom(connection, name);
        }
    }

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
        if (eventType != "xcb_generic_event_t") {
            return false;
        }
        const auto *event = static_cast<xcb_generic_event_t *>(message);
        const quint8 type = event->response_type & 0x7f;
        if (m_ownerChange != 0 && type == m_ownerChange) {
            const auto *change = static_cast<xcb_xfixes_selection_notify_event_t *>(message);
            if (change->window != m_service->m_ownerWatch || change->selection != m_clipboard) {
                return false;
            }
            m_service->ownerChanged(change->owner);
            return true; // our window: nothing for Qt
        }
        if (type != XCB_SELECTION_REQUEST) {
            return false;
        }
        const auto *request = static_cast<xcb_selection_request_event_t *>(message);
        if (request->selection == m_clipboard) {
            // Sent by us again after holding it (SendEvent sets the top bit): seen already.
            const bool resent = (event->response_type & 0x80) != 0;
            if (!resent && m_service->holdRequest(request, request->requestor)) {
                return true;
            }
            if (!resent) {
                m_service->clipboardRequested(request->requestor, m_textTargets.contains(request->target));
            }
            m_service->requestServed(request->requestor);
            // Qt serves the request as soon as this returns, within this same dispatch.
            m_service->m_servingRequest = true;
            QMetaObject::invokeMethod(
                m_service,
                [service = QPointer<QtClipboardService>(m_service)] {
                    if (service) {
                        service->m_servingRequest = false;
                    }
                },
                Qt::QueuedConnection);
        }
        return false;
    }

private:
    QtClipboardService *m_service;
    xcb_atom_t m_clipboard = XCB_NONE;
    QList<xcb_atom_t> m_textTargets;
    quint8 m_ownerChange = 0;
};

// Our clipboard as Qt hands it to a paste inside this process (and to its answers for others).
class QtClipboardService::OwnMimeData : public QMimeData
{
public:
    explicit OwnMimeData(QtClipboardService *service) : m_service(service)
    { }

protected:
    QVariant retrieveData(const QString &format, QMetaType type) const override
    {
        if (m_service) {
            m_service->ownDataRead(format);
        }
        return QMimeData::retrieveData(format, type);
    }

private:
    QPointer<QtClipboardService> m_service;
};

QtClipboardService::QtClipboardService(QObject *parent) : QtClipboardService(QClipboard::Clipboard, parent)
{ }

QtClipboardService::QtClipboardService(QClipboard::Mode mode, QObject *parent) : ClipboardService(parent), m_mode(mode)
{
    m_readers.setMaxThreadCount(2);
    if (xcb_connection_t *connection = qtConnection()) {
        // One client's resource ids differ only in the bits of this mask (the same for every client).
        m_clientMask = xcb_get_setup(connection)->resource_id_mask;
        m_ownBase = xcb_get_setup(connection)->resource_id_base;
        m_knowsProcesses = knowsClientProcesses(connection);
        m_filter = std::make_unique<RequestFilter>(this, connection);
        qGuiApp->installNativeEventFilter(m_filter.get());
        if (const xcb_query_extension_reply_t *xfixes = xcb_get_extension_data(connection, &xcb_xfixes_id);
            xfixes && xfixes->present) {
            // Qt negotiated the version on this connection already; a client must before use.
            xcb_discard_reply(connection, xcb_xfixes_query_version(connection, 5, 0).sequence);
            const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
            m_ownerWatch = xcb_generate_id(connection);
            xcb_create_window(connection, XCB_COPY_FROM_PARENT, m_ownerWatch, root, 0, 0, 1, 1, 0,
                XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
            xcb_xfixes_select_selection_input(connection, m_ownerWatch, internAtom(connection, selectionName(m_mode)),
                XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER
                    | XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY
                    | XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
            xcb_flush(connection);
        }
    }
    m_holdLimit.setSingleShot(true);
    connect(&m_holdLimit, &QTimer::timeout, this, [this] {
        if (m_paste) {
            m_paste->holding = false;
        }
        releaseHeldRequests();
    });
}

QtClipboardService::~QtClipboardService()
{
    releaseHeldRequests();
    if (m_filter && qGuiApp) {
        qGuiApp->removeNativeEventFilter(m_filter.get());
    }
    if (xcb_connection_t *connection = qtConnection(); connection && m_ownerWatch != 0) {
        xcb_destroy_window(connection, m_ownerWatch);
        xcb_flush(connection);
    }
    for (const auto &watch : std::as_const(m_watches)) {
        watch->settle();
    }
}

quint32 QtClipboardService::clientOf(quint64 resource) const
{
    return quint32(resource) & ~m_clientMask;
}

qint64 QtClipboardService::processOf(quint32 client)
{
    if (!m_knowsProcesses || client == 0) {
        return 0;
    }
    if (const auto known = m_processes.constFind(client); known != m_processes.cend()) {
        return *known;
    }
    // One round trip per client (the X server answers it at once), then known.
    xcb_connection_t *connection = qtConnection();
    const qint64 process = connection ? clientProcess(connection, client) : 0;
    m_processes.insert(client, process);
    return process;
}

bool QtClipboardService::isPasteTarget(quint32 client)
{
    return m_paste
        && (client == m_paste->target || (m_paste->targetProcess != 0 && processOf(client) == m_paste->targetProcess));
}

void QtClipboardService::clipboardRequested(quint32 requestor, bool text)
{
    const quint32 client = clientOf(requestor);
    qCDebug(lcClipboard).nospace() << (text ? "text" : "other format") << " requested by window 0x" << Qt::hex
                                   << requestor << " (client 0x" << client << ")";
    if (text && m_paste && m_paste->holding && isPasteTarget(client)) {
        // The target has the text: the others may read it now (Qt answers the target first).
        m_paste->holding = false;
        releaseHeldRequests();
    }
    for (const auto &watch : std::as_const(m_watches)) {
        if (watch->client != client && (watch->process == 0 || processOf(client) != watch->process)) {
            continue;
        }
        if (text && !watch->requested) {
            watch->requested = true;
            qCDebug(lcClipboard) << "timing: the target asked for the text";
        }
        // A browser asks again (the formats, the text) while it pastes: taking the clipboard
        // back between its requests pastes nothing. Qt answers this one when the filter returns.
        if (watch->requested) {
            watch->quiet.start(requestQuietPeriod);
        }
    }
}

void QtClipboardService::ownDataRead(const QString &format)
{
    if (m_servingRequest || m_readingOwn || !format.startsWith(u"text/plain")) {
        return;
    }
    clipboardRequested(m_ownBase, true);
}

bool QtClipboardService::holdRequest(const void *request, quint32 requestor)
{
    const quint32 client = clientOf(requestor);
    if (!m_paste || !m_paste->holding || client == m_ownBase || isPasteTarget(client)) {
        return false;
    }
    qCDebug(lcClipboard).nospace() << "request by client 0x" << Qt::hex << client << " held for the paste";
    QByteArray event(32, '\0');
    std::memcpy(event.data(), request, sizeof(xcb_selection_request_event_t));
    m_heldRequests.append(event);
    if (!m_holdLimit.isActive()) {
        m_holdLimit.start(requestHoldLimit);
    }
    return true;
}

void QtClipboardService::requestServed(quint32 requestor)
{
    const quint32 client = clientOf(requestor);
    if (!m_paste || m_paste->served.contains(client) || isPasteTarget(client)) {
        return;
    }
    m_paste->served.append(client);
    // Asked now, while the client is connected: a reading connection may close right after.
    if (const qint64 process = processOf(client); process != 0) {
        m_paste->servedProcesses.insert(process);
    }
}

bool QtClipboardService::wasServed(quint32 client)
{
    if (m_paste->served.contains(client)) {
        return true;
    }
    const qint64 process = processOf(client);
    return process != 0 && m_paste->servedProcesses.contains(process);
}

void QtClipboardService::releaseHeldRequests()
{
    m_holdLimit.stop();
    if (m_heldRequests.isEmpty()) {
        return;
    }
    xcb_connection_t *connection = qtConnection();
    if (!connection) {
        m_heldRequests.clear();
        return;
    }
    // Back to Qt's owner window: an empty event mask sends it to the client that created it, and
    // Qt answers it then as it would have at first (refusing it if the clipboard changed since).
    for (const QByteArray &event : std::as_const(m_heldRequests)) {
        const auto *request = reinterpret_cast<const xcb_selection_request_event_t *>(event.constData());
        xcb_send_event(connection, 0, request->owner, XCB_EVENT_MASK_NO_EVENT, event.constData());
    }
    xcb_flush(connection);
    m_heldRequests.clear();
}

void QtClipboardService::ownerChanged(quint32 owner)
{
    if (!m_paste) {
        return;
    }
    const quint32 client = clientOf(owner);
    if (owner != XCB_NONE && client == m_ownBase) {
        m_paste->claimed = true;
        return;
    }
    if (!m_paste->claimed) {
        return;
    }
    qCDebug(lcClipboard).nospace() << "the clipboard went to client 0x" << Qt::hex << client;
    // A client we served the text during the paste, or another of its process, keeps it alive (a
    // clipboard manager); any other owner, the target included, means the user copied something.
    if (owner != XCB_NONE && wasServed(client) && !isPasteTarget(client)) {
        m_paste->takenOver = true;
    } else {
        m_paste->copiedElsewhere = true;
    }
}

void QtClipboardService::beginPaste(quint64 window)
{
    releaseHeldRequests();
    m_processes.clear();
    m_paste = Paste {};
    m_paste->target = clientOf(window);
    m_paste->targetProcess = processOf(m_paste->target);
}

void QtClipboardService::endPaste()
{
    releaseHeldRequests();
    m_paste.reset();
}

bool QtClipboardService::isPastedTextReadByOthers() const
{
    return !m_heldRequests.isEmpty() || (m_paste && !m_paste->served.isEmpty());
}

bool QtClipboardService::holdsPastedText(const QString &text) const
{
    if (holdsOwnText(text)) {
        return true;
    }
    return m_paste && m_paste->takenOver && !m_paste->copiedElsewhere;
}

QCoro::Task<bool> QtClipboardService::waitForTextRequest(quint64 window, std::chrono::milliseconds timeout)
{
    if (!m_filter || window == 0) {
        co_return false;
    }
    QPointer<QtClipboardService> self(this);
    auto watch = std::make_shared<RequestWatch>();
    watch->window = window;
    watch->client = clientOf(window);
    watch->process = processOf(watch->client);
    qCDebug(lcClipboard).nospace() << "watching for a request by client 0x" << Qt::hex << watch->client << " (window 0x"
                                   << window << ", process " << Qt::dec << watch->process << ")";
    m_watches.append(watch);
    QTimer::singleShot(timeout, this, [watch] {
        if (!watch->requested) {
            watch->settle();
        }
    });
    // A target that never stops asking still ends.
    QTimer::singleShot(2 * timeout, this, [watch] {
        watch->settle();
    });
    QFuture<void> settled = watch->settled.future();
    co_await settled;
    if (self) {
        m_watches.removeAll(watch);
    }
    co_return watch->requested;
}

bool QtClipboardService::isTextRequested(quint64 window) const
{
    return std::any_of(m_watches.cbegin(), m_watches.cend(), [window](const std::shared_ptr<RequestWatch> &watch) {
        return watch->window == window && watch->requested;
    });
}

QCoro::Task<std::optional<ClipboardContent>> QtClipboardService::read()
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (ownsSelection()) {
        const QScopedValueRollback reading(m_readingOwn, true);
        co_return contentOf(clipboard->mimeData(m_mode));
    }
    if (!qtConnection()) {
        // No X server: Qt keeps the clipboard in the process.
        co_return contentOf(clipboard->mimeData(m_mode));
    }
    auto promise = std::make_shared<QPromise<std::optional<ClipboardContent>>>();
    promise->start();
    QFuture<std::optional<ClipboardContent>> reading = promise->future();
    m_readers.start([promise, selection = selectionName(m_mode)] {
        promise->addResult(readX11Clipboard(readIdleDeadline, readOverallDeadline, selection.constData()));
        promise->finish();
    });
    const std::optional<ClipboardContent> content = co_await reading;
    co_return content;
}

QCoro::Task<bool> QtClipboardService::claim(ClipboardContent content)
{
    QPointer<QtClipboardService> self(this);
    xcb_connection_t *connection = qtConnection();
    for (int attempt = 0; attempt < claimAttempts; ++attempt) {
        auto *data = new OwnMimeData(this);
        for (const auto &[format, bytes] : std::as_const(content.formats)) {
            data->setData(format, bytes);
        }
        if (!content.image.isNull()) {
            data->setImageData(content.image);
        }
        QGuiApplication::clipboard()->setMimeData(data, m_mode);
        if (!connection || qtOwnsClipboard(connection, m_mode)) {
            co_return true;
        }
        refreshQtTimestamp(connection);
        co_await QCoro::sleepFor(timestampWait);
        if (!self) {
            co_return false;
        }
    }
    co_return false;
}

QCoro::Task<bool> QtClipboardService::setText(QString text)
{
    ClipboardContent content = ClipboardContent::fromText(text);
    // GTK and Firefox ask for this first; Qt would refuse it for plain text alone.
    content.formats.append({ QString::fromLatin1(utf8PlainText), text.toUtf8() });
    return claim(std::move(content));
}

QCoro::Task<bool> QtClipboardService::restore(ClipboardContent content)
{
    if (content.isEmpty()) {
        clear();
        co_return true;
    }
    // Named task: GCC 12 destroys temporaries of a co_await expression twice.
    QCoro::Task<bool> claiming = claim(std::move(content));
    co_return co_await std::move(claiming);
}

void QtClipboardService::clear()
{
    QGuiApplication::clipboard()->clear(m_mode);
}

bool QtClipboardService::holdsOwnText(const QString &text) const
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    const QScopedValueRollback reading(m_readingOwn, true);
    return ownsSelection() && clipboard->text(m_mode) == text;
}

bool QtClipboardService::ownsSelection() const
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    return m_mode == QClipboard::Selection ? clipboard->ownsSelection() : clipboard->ownsClipboard();
}
