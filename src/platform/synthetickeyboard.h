#pragma once

#include <QObject>

// Synthetic key events, delivered to whichever window has the keyboard focus.
class SyntheticKeyboardService : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    virtual bool isAvailable() const = 0;
    // Any key of the keyboard is down now (a held key would merge into a synthetic keystroke).
    virtual bool areKeysHeld() const = 0;
    // Control+V: press and release. False when nothing could be sent.
    virtual bool postPasteKeystroke() = 0;
};
