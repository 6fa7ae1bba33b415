#pragma once

#include <QObject>

// The keys that paste in a target. Shift+Insert pastes the PRIMARY selection where it is the
// paste key (xterm, urxvt); the others paste the CLIPBOARD.
enum class PasteKeys {
    ControlV,
    ControlShiftV,
    ShiftInsert,
};

// Synthetic key events, delivered to whichever window has the keyboard focus.
class SyntheticKeyboardService : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    virtual bool isAvailable() const = 0;
    // Any key of the keyboard is down now (a held key would merge into a synthetic keystroke).
    virtual bool areKeysHeld() const = 0;
    // The keys pressed and released, read by the target as those keys whatever the keyboard
    // layout. False when nothing could be sent.
    virtual bool postPasteKeystroke(PasteKeys keys) = 0;
};
