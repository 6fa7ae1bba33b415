// A second X client for tests: grabs one key (default F5) with a modifier mask (default any
// modifiers) on the root window, prints "grabbed", and holds the grab until its standard input
// closes. Usage: x11grabholder [KEYSYM [MODIFIER_MASK]]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <xcb/xcb.h>

// Reads a keysym and modifier mask from the arguments, finds the first keycode whose mapping lists
// that keysym, and grabs it on the root window. The grab is checked before "grabbed" is printed,
// so a conflicting grab is reported as a failure instead. The grab lasts as long as the
// connection, which stays open until standard input ends.
int main(int argc, char *argv[])
{
    const unsigned long keysym = argc > 1 ? std::strtoul(argv[1], nullptr, 0) : 0xffc2; // XK_F5
    // Base 0 lets the mask be given in hex or decimal; larger values are cut to 16 bits.
    const auto modifiers
        = uint16_t(argc > 2 ? std::strtoul(argv[2], nullptr, 0) : static_cast<unsigned long>(XCB_MOD_MASK_ANY));
    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        std::fprintf(stderr, "no display\n");
        return 1;
    }
    const xcb_setup_t *setup = xcb_get_setup(connection);
    const xcb_window_t root = xcb_setup_roots_iterator(setup).data->root;
    const int count = setup->max_keycode - setup->min_keycode + 1;
    xcb_get_keyboard_mapping_reply_t *mapping = xcb_get_keyboard_mapping_reply(
        connection, xcb_get_keyboard_mapping(connection, setup->min_keycode, count), nullptr);
    if (!mapping) {
        return 1;
    }
    const xcb_keysym_t *keysyms = xcb_get_keyboard_mapping_keysyms(mapping);
    xcb_keycode_t keycode = 0;
    // Each keycode has keysyms_per_keycode entries in a row, so with 4 per keycode, index 9 maps
    // to min_keycode + 2; the first match ends the loop.
    for (int index = 0; index < count * mapping->keysyms_per_keycode && keycode == 0; ++index) {
        if (keysyms[index] == keysym) {
            keycode = xcb_keycode_t(setup->min_keycode + index / mapping->keysyms_per_keycode);
        }
    }
    std::free(mapping);
    if (keycode == 0) {
        std::fprintf(stderr, "no such key\n");
        return 1;
    }
    // The checked request waits for the server, so a grab another client already holds shows up
    // here as an error.
    xcb_generic_error_t *error = xcb_request_check(connection,
        xcb_grab_key_checked(connection, 0, root, modifiers, keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    if (error) {
        std::fprintf(stderr, "grab failed: %d\n", error->error_code);
        std::free(error);
        return 1;
    }
    std::printf("grabbed\n");
    // Flushing lets a reader on a pipe see the line while this process blocks below.
    std::fflush(stdout);
    char buffer[64];
    while (read(STDIN_FILENO, buffer, sizeof buffer) > 0) { }
    xcb_disconnect(connection);
    return 0;
}
