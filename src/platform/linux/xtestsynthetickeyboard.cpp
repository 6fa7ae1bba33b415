/*
 * Sends a paste keystroke as fake key events through XTest over a private XcbConnection. The
 * constructor checks once whether the server has XKB. postPasteKeystroke turns the paste keysyms
 * into keycodes with keysOf, which reads the XKB key map or, without XKB, only the first column of
 * the core map. When the last key's symbol belongs to another layout group, it locks that group
 * around send and then locks the user's group back. send presses every key in order and releases
 * them in reverse, checking each request with the server.
 */
#include "xtestsynthetickeyboard.h"

#include "xcbconnection.h"

#include <QList>
#include <QLoggingCategory>
#include <cstdlib>
#include <memory>
#include <xcb/xcb.h>
// xkb.h names a field `explicit`, a C++ keyword.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit
#include <xcb/xtest.h>

namespace
{
Q_LOGGING_CATEGORY(lcKeys, "tavlen.platform.x11")

constexpr quint32 keysymControlL = 0xffe3;
constexpr quint32 keysymShiftL = 0xffe1;
constexpr quint32 keysymInsert = 0xff63;
constexpr quint32 keysymLowerV = 0x0076;

// xcb allocates its replies with malloc, so each one is released with std::free.
template<typename T> using XcbReply = std::unique_ptr<T, decltype(&std::free)>;
}

XTestSyntheticKeyboard::XTestSyntheticKeyboard(QObject *parent)
    : SyntheticKeyboardService(parent), m_x(std::make_unique<XcbConnection>())
{
    if (m_x->isValid()) {
        xcb_connection_t *c = m_x->connection();
        // XKB requests on a connection must first negotiate the version. Without an answer, or
        // when the version is not supported, m_hasXkb stays false.
        XcbReply<xcb_xkb_use_extension_reply_t> reply(
            xcb_xkb_use_extension_reply(
                c, xcb_xkb_use_extension(c, XCB_XKB_MAJOR_VERSION, XCB_XKB_MINOR_VERSION), nullptr),
            &std::free);
        m_hasXkb = reply && reply->supported;
    }
}

XTestSyntheticKeyboard::~XTestSyntheticKeyboard() = default;

bool XTestSyntheticKeyboard::isAvailable() const
{
    return m_x->hasXTest();
}

bool XTestSyntheticKeyboard::areKeysHeld() const
{
    if (!m_x->isValid()) {
        return false;
    }
    std::unique_ptr<xcb_query_keymap_reply_t, decltype(&std::free)> reply(
        xcb_query_keymap_reply(m_x->connection(), xcb_query_keymap(m_x->connection()), nullptr), &std::free);
    if (!reply) {
        return false;
    }
    // keys is the server's bitmap with one bit per keycode, so any non-zero byte means some key is
    // down. A failed query reads as no key held.
    for (const quint8 bits : reply->keys) {
        if (bits != 0) {
            return true;
        }
    }
    return false;
}

QList<XTestSyntheticKeyboard::Key> XTestSyntheticKeyboard::keysOf(
    const QList<quint32> &keysyms, quint8 activeGroup) const
{
    QList<std::optional<Key>> found(keysyms.size());
    // Returns the keys in the order the keysyms were asked for, or an empty list when any keysym
    // has no key, so callers get all of the keys or none.
    const auto result = [&found] {
        QList<Key> keys;
        for (const auto &key : std::as_const(found)) {
            if (!key) {
                return QList<Key>();
            }
            keys << *key;
        }
        return keys;
    };
    xcb_connection_t *c = m_x->connection();
    const xcb_setup_t *setup = xcb_get_setup(c);
    if (!m_hasXkb) {
        // Without XKB only the core map's first column is known: the key of the first layout.
        const quint8 first = setup->min_keycode;
        const int count = setup->max_keycode - setup->min_keycode + 1;
        XcbReply<xcb_get_keyboard_mapping_reply_t> reply(
            xcb_get_keyboard_mapping_reply(c, xcb_get_keyboard_mapping(c, first, count), nullptr), &std::free);
        if (!reply || reply->keysyms_per_keycode == 0) {
            return {};
        }
        const xcb_keysym_t *symbols = xcb_get_keyboard_mapping_keysyms(reply.get());
        const int total = xcb_get_keyboard_mapping_keysyms_length(reply.get());
        // Stepping by keysyms_per_keycode reads only each keycode's first symbol, the unshifted
        // one of the first layout. The first keycode that matches wins. For example, with 7
        // symbols per keycode, i = 14 is keycode first + 2.
        for (int i = 0; i < total; i += reply->keysyms_per_keycode) {
            const qsizetype index = keysyms.indexOf(symbols[i]);
            if (index >= 0 && !found[index]) {
                found[index] = Key { quint8(first + i / reply->keysyms_per_keycode), 0 };
            }
        }
        return result();
    }
    // The core map cannot say which layout a symbol belongs to; XKB's map can.
    const quint8 first = setup->min_keycode;
    const quint8 count = quint8(setup->max_keycode - setup->min_keycode + 1);
    // Requests only the key-symbol part, for every keycode from min_keycode to max_keycode. The
    // count fits a quint8 because keycodes end at 255.
    XcbReply<xcb_xkb_get_map_reply_t> reply(xcb_xkb_get_map_reply(c,
                                                xcb_xkb_get_map(c, XCB_XKB_ID_USE_CORE_KBD, XCB_XKB_MAP_PART_KEY_SYMS,
                                                    0, 0, 0, first, count, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0),
                                                nullptr),
        &std::free);
    if (!reply) {
        return {};
    }
    xcb_xkb_get_map_map_t map {};
    xcb_xkb_get_map_map_unpack(xcb_xkb_get_map_map(reply.get()), reply->nTypes, reply->nKeySyms, reply->nKeyActions,
        reply->totalActions, reply->totalKeyBehaviors, reply->virtualMods, reply->totalKeyExplicit,
        reply->totalModMapKeys, reply->totalVModMapKeys, reply->present, &map);
    // A key of the active group wins over one of another group.
    QList<std::optional<Key>> elsewhere(keysyms.size());
    xcb_xkb_key_sym_map_iterator_t keys = xcb_xkb_get_map_map_syms_rtrn_iterator(reply.get(), &map);
    // The iterator yields one symbol map per keycode, starting at firstKeySym, so index is the
    // offset from that keycode.
    for (int index = 0; keys.rem > 0; ++index, xcb_xkb_key_sym_map_next(&keys)) {
        const xcb_xkb_key_sym_map_t *key = keys.data;
        // The low four bits of groupInfo hold the number of groups, and width is the number of
        // symbols per group. Symbols are laid out group after group, so group g's unshifted symbol
        // sits at g * width.
        const int groups = key->groupInfo & 0x0f;
        const xcb_keysym_t *symbols = xcb_xkb_key_sym_map_syms(key);
        const int total = xcb_xkb_key_sym_map_syms_length(key);
        if (groups == 0 || key->width == 0) {
            continue;
        }
        const quint8 keycode = quint8(reply->firstKeySym + index);
        // A key with fewer groups than the active one wraps it (XKB's default).
        const int wrapped = activeGroup % groups;
        for (qsizetype wanted = 0; wanted < keysyms.size(); ++wanted) {
            if (found[wanted]) {
                continue;
            }
            // A match in the active group is final for that keysym, and later keys skip it because
            // its slot is filled. The stored group is activeGroup, not the wrapped one.
            if (wrapped * key->width < total && symbols[wrapped * key->width] == keysyms[wanted]) {
                found[wanted] = Key { keycode, activeGroup };
                continue;
            }
            // Otherwise the first key, and within it the lowest group, that gives the keysym is
            // kept as a fallback. A later match never replaces it.
            for (int group = 0; group < groups && !elsewhere[wanted]; ++group) {
                if (group * key->width < total && symbols[group * key->width] == keysyms[wanted]) {
                    elsewhere[wanted] = Key { keycode, quint8(group) };
                }
            }
        }
    }
    // A key in the active group, found on any keycode, wins over every fallback from another
    // group.
    for (qsizetype wanted = 0; wanted < keysyms.size(); ++wanted) {
        if (!found[wanted]) {
            found[wanted] = elsewhere[wanted];
        }
    }
    return result();
}

bool XTestSyntheticKeyboard::send(const QList<quint8> &keycodes)
{
    xcb_connection_t *c = m_x->connection();
    const quint32 root = m_x->rootWindow();
    bool sent = true;
    // xcb_request_check flushes the buffer and waits, so each event is confirmed before the next
    // one is sent. A failed press makes the result false but does not stop the rest, so the
    // releases still go out.
    const auto fake = [&](quint8 type, quint8 keycode) {
        const xcb_void_cookie_t cookie = xcb_test_fake_input_checked(c, type, keycode, XCB_CURRENT_TIME, root, 0, 0, 0);
        XcbReply<xcb_generic_error_t> error(xcb_request_check(c, cookie), &std::free);
        sent = sent && !error;
    };
    for (const quint8 keycode : keycodes) {
        fake(XCB_KEY_PRESS, keycode);
    }
    // For example, Ctrl, Shift, V pressed in that order are released as V, Shift, Ctrl, so the
    // modifiers stay down for the whole V press.
    for (auto keycode = keycodes.crbegin(); keycode != keycodes.crend(); ++keycode) {
        fake(XCB_KEY_RELEASE, *keycode);
    }
    return sent;
}

bool XTestSyntheticKeyboard::postPasteKeystroke(PasteKeys keys)
{
    if (!isAvailable()) {
        return false;
    }
    xcb_connection_t *c = m_x->connection();
    quint8 activeGroup = 0;
    quint8 lockedGroup = 0;
    if (m_hasXkb) {
        XcbReply<xcb_xkb_get_state_reply_t> state(
            xcb_xkb_get_state_reply(c, xcb_xkb_get_state(c, XCB_XKB_ID_USE_CORE_KBD), nullptr), &std::free);
        if (state) {
            // group is the effective group the keys would type in. lockedGroup is the user's
            // locked group, which is the one restored after the keystroke.
            activeGroup = state->group;
            lockedGroup = state->lockedGroup;
        }
    }
    QList<quint32> symbols;
    switch (keys) {
    case PasteKeys::ControlV:
        symbols = { keysymControlL, keysymLowerV };
        break;
    case PasteKeys::ControlShiftV:
        symbols = { keysymControlL, keysymShiftL, keysymLowerV };
        break;
    case PasteKeys::ShiftInsert:
        symbols = { keysymShiftL, keysymInsert };
        break;
    }
    const QList<Key> keysFound = keysOf(symbols, activeGroup);
    if (keysFound.isEmpty()) {
        qCWarning(lcKeys) << "the keyboard map has no key for the paste keys";
        return false;
    }
    QList<quint8> keycodes;
    for (const Key &key : keysFound) {
        keycodes << key.keycode;
    }
    // The modifiers act in every group; the last key decides which one the target reads.
    const quint8 group = keysFound.last().group;
    // V of a Latin layout that is not the active one (a Cyrillic layout first, say): that layout
    // is locked for the keystroke, so the target reads V, and the user's is locked again after.
    // The server handles our requests in order, so the keys fall between the two.
    const bool switchGroup = m_hasXkb && group != activeGroup;
    if (switchGroup) {
        // This request is unchecked. The first request_check in send flushes it ahead of the fake
        // presses.
        xcb_xkb_latch_lock_state(c, XCB_XKB_ID_USE_CORE_KBD, 0, 0, 1, group, 0, 0, 0);
    }
    const bool sent = send(keycodes);
    if (switchGroup) {
        const xcb_void_cookie_t cookie
            = xcb_xkb_latch_lock_state_checked(c, XCB_XKB_ID_USE_CORE_KBD, 0, 0, 1, lockedGroup, 0, 0, 0);
        XcbReply<xcb_generic_error_t> error(xcb_request_check(c, cookie), &std::free);
        if (error) {
            qCWarning(lcKeys) << "the keyboard layout could not be put back";
        }
    }
    return sent;
}
