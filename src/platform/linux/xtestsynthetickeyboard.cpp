#include "xtestsynthetickeyboard.h"

#include "xcbconnection.h"

#include <cstdlib>
#include <memory>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

namespace
{
constexpr quint32 keysymControlL = 0xffe3;
constexpr quint32 keysymLowerV = 0x0076;
}

XTestSyntheticKeyboard::XTestSyntheticKeyboard(QObject *parent)
    : SyntheticKeyboardService(parent), m_x(std::make_unique<XcbConnection>())
{ }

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
    for (const quint8 bits : reply->keys) {
        if (bits != 0) {
            return true;
        }
    }
    return false;
}

quint8 XTestSyntheticKeyboard::keycodeOf(quint32 keysym) const
{
    xcb_connection_t *c = m_x->connection();
    const xcb_setup_t *setup = xcb_get_setup(c);
    const quint8 first = setup->min_keycode;
    const int count = setup->max_keycode - setup->min_keycode + 1;
    std::unique_ptr<xcb_get_keyboard_mapping_reply_t, decltype(&std::free)> reply(
        xcb_get_keyboard_mapping_reply(c, xcb_get_keyboard_mapping(c, first, count), nullptr), &std::free);
    if (!reply || reply->keysyms_per_keycode == 0) {
        return 0;
    }
    const xcb_keysym_t *symbols = xcb_get_keyboard_mapping_keysyms(reply.get());
    const int total = xcb_get_keyboard_mapping_keysyms_length(reply.get());
    // The first column (no modifier) decides, so Control+V means the key labelled V.
    for (int i = 0; i < total; i += reply->keysyms_per_keycode) {
        if (symbols[i] == keysym) {
            return quint8(first + i / reply->keysyms_per_keycode);
        }
    }
    return 0;
}

bool XTestSyntheticKeyboard::postPasteKeystroke()
{
    if (!isAvailable()) {
        return false;
    }
    const quint8 control = keycodeOf(keysymControlL);
    const quint8 v = keycodeOf(keysymLowerV);
    if (control == 0 || v == 0) {
        return false;
    }
    xcb_connection_t *c = m_x->connection();
    const quint32 root = m_x->rootWindow();
    const struct {
        quint8 type;
        quint8 key;
    } sequence[]
        = { { XCB_KEY_PRESS, control }, { XCB_KEY_PRESS, v }, { XCB_KEY_RELEASE, v }, { XCB_KEY_RELEASE, control } };
    bool sent = true;
    for (const auto &step : sequence) {
        const xcb_void_cookie_t cookie
            = xcb_test_fake_input_checked(c, step.type, step.key, XCB_CURRENT_TIME, root, 0, 0, 0);
        std::unique_ptr<xcb_generic_error_t, decltype(&std::free)> error(xcb_request_check(c, cookie), &std::free);
        sent = sent && !error;
    }
    return sent;
}
