#include "x11clipboardreader.h"

#include <QDeadlineTimer>
#include <QHash>
#include <QSet>
#include <cstdlib>
#include <memory>
#include <poll.h>
#include <xcb/xcb.h>

namespace
{
template<typename T> using XcbReply = std::unique_ptr<T, decltype(&std::free)>;

// Targets that describe the selection or name server resources of the owner; none is content.
const QSet<QByteArray> metaTargets = { "TARGETS", "MULTIPLE", "TIMESTAMP", "SAVE_TARGETS", "DELETE", "INSERT_SELECTION",
    "INSERT_PROPERTY", "PIXMAP", "BITMAP", "DRAWABLE", "COLORMAP", "WINDOW" };
// The names one plain text goes by; Qt offers all of them again for "text/plain".
const QList<QByteArray> textTargets
    = { "UTF8_STRING", "text/plain;charset=utf-8", "STRING", "TEXT", "text/plain", "COMPOUND_TEXT" };

class Reader
{
public:
    Reader(std::chrono::milliseconds idle, std::chrono::milliseconds overall, const char *selection)
        : m_idle(idle), m_overall(overall), m_selection(selection)
    { }
    ~Reader()
    {
        if (m_connection) {
            if (m_window) {
                xcb_destroy_window(m_connection, m_window);
                xcb_flush(m_connection);
            }
            xcb_disconnect(m_connection);
        }
    }
    Reader(const Reader &) = delete;
    Reader &operator=(const Reader &) = delete;

    std::optional<ClipboardContent> read()
    {
        m_connection = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(m_connection)) {
            return std::nullopt;
        }
        m_clipboard = atom(m_selection);
        m_incr = atom("INCR");
        XcbReply<xcb_get_selection_owner_reply_t> owner(
            xcb_get_selection_owner_reply(m_connection, xcb_get_selection_owner(m_connection, m_clipboard), nullptr),
            &std::free);
        if (!owner) {
            return std::nullopt;
        }
        if (owner->owner == XCB_NONE) {
            return ClipboardContent {};
        }
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        m_window = xcb_generate_id(m_connection);
        const quint32 events = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_window, screen->root, 0, 0, 1, 1, 0,
            XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);

        // An owner that does not list its formats in time is hung: nothing of it can be saved.
        const Conversion targets = convert(atom("TARGETS"), m_idle);
        if (targets.state == State::Late) {
            return std::nullopt;
        }
        QList<QByteArray> names;
        QHash<QByteArray, xcb_atom_t> atoms;
        if (targets.state == State::Done && targets.type == XCB_ATOM_ATOM) {
            const auto *ids = reinterpret_cast<const xcb_atom_t *>(targets.data.constData());
            const qsizetype count = targets.data.size() / qsizetype(sizeof(xcb_atom_t));
            QList<xcb_get_atom_name_cookie_t> cookies;
            for (qsizetype i = 0; i < count; ++i) {
                cookies << xcb_get_atom_name(m_connection, ids[i]);
            }
            for (qsizetype i = 0; i < count; ++i) {
                XcbReply<xcb_get_atom_name_reply_t> name(
                    xcb_get_atom_name_reply(m_connection, cookies.at(i), nullptr), &std::free);
                if (name) {
                    const QByteArray n(xcb_get_atom_name_name(name.get()), xcb_get_atom_name_name_length(name.get()));
                    if (!atoms.contains(n)) {
                        names << n;
                        atoms.insert(n, ids[i]);
                    }
                }
            }
        } else {
            // An owner that will not list its targets may still hand over text.
            names << "UTF8_STRING";
            atoms.insert("UTF8_STRING", atom("UTF8_STRING"));
        }

        ClipboardContent content;
        // Once one format came too late the owner is still busy with it: ask for no more.
        bool late = false;
        for (const QByteArray &name : textTargets) {
            if (!atoms.contains(name)) {
                continue;
            }
            const Conversion text = convertFormat(atoms.value(name));
            if (text.state == State::Late) {
                late = true;
                break;
            }
            if (text.state == State::Done) {
                const bool latin1 = name == "STRING" || name == "TEXT" || text.type == XCB_ATOM_STRING;
                const QByteArray utf8 = latin1 ? QString::fromLatin1(text.data).toUtf8() : text.data;
                content.formats.append({ QStringLiteral("text/plain"), utf8 });
                break;
            }
        }
        const bool hasPng = atoms.contains("image/png");
        for (const QByteArray &name : std::as_const(names)) {
            if (late) {
                break;
            }
            if (metaTargets.contains(name) || textTargets.contains(name)) {
                continue;
            }
            const bool image = name.startsWith("image/") || name == "application/x-qt-image";
            if (image && hasPng && name != "image/png") {
                continue;
            }
            const Conversion conversion = convertFormat(atoms.value(name));
            if (conversion.state == State::Late) {
                late = true;
                continue;
            }
            // Refused, or a server resource of the owner (useless once it lets go).
            if (conversion.state != State::Done || conversion.type == XCB_ATOM_ATOM
                || conversion.type == XCB_ATOM_PIXMAP || conversion.type == XCB_ATOM_WINDOW
                || conversion.type == XCB_ATOM_DRAWABLE || conversion.type == XCB_ATOM_BITMAP) {
                continue;
            }
            content.formats.append({ QString::fromLatin1(name), conversion.data });
            if (name == "image/png") {
                content.image = QImage::fromData(conversion.data, "PNG");
            }
        }
        // Keep the formats handed over; with none of them, nothing could be put back.
        if (late && content.isEmpty()) {
            return std::nullopt;
        }
        return content;
    }

private:
    enum class State { Done, Refused, Late };
    struct Conversion {
        State state = State::Refused;
        xcb_atom_t type = XCB_NONE;
        QByteArray data;
    };

    xcb_atom_t atom(const char *name)
    {
        XcbReply<xcb_intern_atom_reply_t> reply(
            xcb_intern_atom_reply(m_connection, xcb_intern_atom(m_connection, 0, qstrlen(name), name), nullptr),
            &std::free);
        return reply ? reply->atom : xcb_atom_t(XCB_NONE);
    }

    // The next event that `accept` takes, within `deadline`.
    template<typename Accept> XcbReply<xcb_generic_event_t> waitFor(QDeadlineTimer deadline, Accept accept)
    {
        for (;;) {
            while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
                XcbReply<xcb_generic_event_t> owned(event, &std::free);
                if (accept(owned.get())) {
                    return owned;
                }
            }
            if (xcb_connection_has_error(m_connection)) {
                return { nullptr, &std::free };
            }
            const qint64 left = deadline.remainingTime();
            if (left <= 0) {
                return { nullptr, &std::free };
            }
            pollfd fd { xcb_get_file_descriptor(m_connection), POLLIN, 0 };
            ::poll(&fd, 1, int(left));
        }
    }

    // Takes the property's whole value and deletes it (which asks an incremental sender for more).
    std::optional<std::pair<xcb_atom_t, QByteArray>> takeProperty(xcb_atom_t property)
    {
        XcbReply<xcb_get_property_reply_t> reply(
            xcb_get_property_reply(m_connection,
                xcb_get_property(m_connection, 1, m_window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 0x1fffffff),
                nullptr),
            &std::free);
        if (!reply) {
            return std::nullopt;
        }
        const int bytes = xcb_get_property_value_length(reply.get());
        return std::pair { reply->type,
            QByteArray(static_cast<const char *>(xcb_get_property_value(reply.get())), bytes) };
    }

    // A program renders a large format (an image) before it answers: it may take the read's whole
    // budget, never less than the idle time.
    Conversion convertFormat(xcb_atom_t target)
    {
        return convert(target, std::max(m_idle, std::chrono::milliseconds(m_overall.remainingTime())));
    }

    // `answer` bounds the wait for the owner's first answer; an incremental transfer then lives as
    // long as each piece comes within the idle time, however large it is.
    Conversion convert(xcb_atom_t target, std::chrono::milliseconds answer)
    {
        Conversion result;
        // A property of its own per conversion: a late answer to a conversion given up cannot
        // write into the next one.
        const xcb_atom_t property = atom(("_TAVLEN_CLIPBOARD_READ_" + QByteArray::number(m_conversions++)).constData());
        xcb_convert_selection(m_connection, m_window, m_clipboard, target, property, XCB_CURRENT_TIME);
        xcb_flush(m_connection);
        const auto notify = waitFor(QDeadlineTimer(answer), [this, target](xcb_generic_event_t *event) {
            const auto *selection = reinterpret_cast<xcb_selection_notify_event_t *>(event);
            return (event->response_type & 0x7f) == XCB_SELECTION_NOTIFY && selection->requestor == m_window
                && selection->target == target;
        });
        if (!notify) {
            result.state = State::Late;
            return result;
        }
        if (reinterpret_cast<xcb_selection_notify_event_t *>(notify.get())->property == XCB_NONE) {
            return result;
        }
        const auto first = takeProperty(property);
        if (!first) {
            return result;
        }
        if (first->first != m_incr) {
            result = { State::Done, first->first, first->second };
            return result;
        }
        // Incremental: each deletion of the property brings the next piece; an empty one ends it.
        for (;;) {
            const auto piece = waitFor(QDeadlineTimer(m_idle), [this, property](xcb_generic_event_t *event) {
                if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY) {
                    return false;
                }
                const auto *change = reinterpret_cast<xcb_property_notify_event_t *>(event);
                return change->window == m_window && change->atom == property
                    && change->state == XCB_PROPERTY_NEW_VALUE;
            });
            if (!piece) {
                result.state = State::Late;
                return result;
            }
            const auto chunk = takeProperty(property);
            if (!chunk) {
                return result;
            }
            if (chunk->second.isEmpty()) {
                result.state = State::Done;
                return result;
            }
            result.type = chunk->first;
            result.data += chunk->second;
        }
    }

    std::chrono::milliseconds m_idle;
    QDeadlineTimer m_overall;
    const char *m_selection;
    xcb_connection_t *m_connection = nullptr;
    xcb_window_t m_window = XCB_NONE;
    xcb_atom_t m_clipboard = XCB_NONE;
    int m_conversions = 0;
    xcb_atom_t m_incr = XCB_NONE;
};
}

std::optional<ClipboardContent> readX11Clipboard(
    std::chrono::milliseconds idle, std::chrono::milliseconds overall, const char *selection)
{
    Reader reader(idle, overall, selection);
    return reader.read();
}
