/*
 * Counts one keycode's presses through the RECORD extension on a background thread. The control
 * connection creates and later disables the context; the data connection blocks in
 * XRecordEnableContext on the thread, calling intercept for each recorded event, which bumps an
 * atomic counter that presses() reads.
 */
#include "x11keypresscounter.h"

#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/extensions/record.h>
#include <atomic>
#include <thread>

struct X11KeyPressCounter::Recording {
    uint8_t keycode = 0;
    Display *control = nullptr;
    Display *data = nullptr; // blocked in XRecordEnableContext on the thread
    XRecordContext context = 0;
    std::thread thread;
    std::atomic<int> presses = 0;

    static void intercept(XPointer self, XRecordInterceptData *data)
    {
        auto *recording = reinterpret_cast<Recording *>(self);
        // Masking with 0x7f drops the bit the server sets on events sent by clients, so those
        // count too; byte 1 of a key event is its keycode.
        if (data->category == XRecordFromServer && data->data_len > 0 && (data->data[0] & 0x7f) == KeyPress
            && data->data[1] == recording->keycode) {
            ++recording->presses;
        }
        XRecordFreeData(data);
    }
};

X11KeyPressCounter::X11KeyPressCounter(uint8_t keycode) : m_recording(std::make_unique<Recording>())
{
    Recording &r = *m_recording;
    r.keycode = keycode;
    r.control = XOpenDisplay(nullptr);
    r.data = XOpenDisplay(nullptr);
    // Any failure leaves context at 0, so isValid() is false and the destructor closes only what
    // opened.
    if (!r.control || !r.data) {
        return;
    }
    XRecordClientSpec clients = XRecordAllClients;
    XRecordRange *range = XRecordAllocRange();
    if (!range) {
        return;
    }
    range->device_events.first = KeyPress;
    range->device_events.last = KeyPress;
    r.context = XRecordCreateContext(r.control, 0, &clients, 1, &range, 1);
    XFree(range);
    XSync(r.control, False);
    if (r.context) {
        r.thread = std::thread([&r] {
            XRecordEnableContext(r.data, r.context, &Recording::intercept, reinterpret_cast<XPointer>(&r));
        });
    }
}

X11KeyPressCounter::~X11KeyPressCounter()
{
    Recording &r = *m_recording;
    if (r.context) {
        XRecordDisableContext(r.control, r.context);
        // The sync delivers the disable, which makes the thread's XRecordEnableContext return so
        // that join() can finish.
        XSync(r.control, False);
        r.thread.join();
        XRecordFreeContext(r.control, r.context);
    }
    if (r.data) {
        XCloseDisplay(r.data);
    }
    if (r.control) {
        XCloseDisplay(r.control);
    }
}

bool X11KeyPressCounter::isValid() const
{
    return m_recording->context != 0;
}

int X11KeyPressCounter::presses() const
{
    return m_recording->presses;
}
