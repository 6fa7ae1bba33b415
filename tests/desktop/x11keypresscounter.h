#pragma once

#include <cstdint>
#include <memory>

// Counts the presses of one key the X server processes, whoever receives them, with the RECORD
// extension: the server's own auto-repeats too, which XInput 2's raw events leave out. Xlib's
// names stay in the source file: they clash with ours.
class X11KeyPressCounter
{
public:
    explicit X11KeyPressCounter(uint8_t keycode);
    ~X11KeyPressCounter();
    X11KeyPressCounter(const X11KeyPressCounter &) = delete;
    X11KeyPressCounter &operator=(const X11KeyPressCounter &) = delete;

    bool isValid() const;
    int presses() const;

private:
    struct Recording;
    std::unique_ptr<Recording> m_recording;
};
