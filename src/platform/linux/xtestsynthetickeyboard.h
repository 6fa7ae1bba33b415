#pragma once

#include "synthetickeyboard.h"

#include <QList>
#include <memory>

class XcbConnection;

// Key events through the XTest extension; the X server delivers them to the focused window.
class XTestSyntheticKeyboard : public SyntheticKeyboardService
{
    Q_OBJECT
public:
    explicit XTestSyntheticKeyboard(QObject *parent = nullptr);
    ~XTestSyntheticKeyboard() override;

    bool isAvailable() const override;
    bool areKeysHeld() const override;
    bool postPasteKeystroke(PasteKeys keys) override;

private:
    // A key that gives the keysym without Shift, and the keyboard group (layout) it gives it in.
    struct Key {
        quint8 keycode = 0;
        quint8 group = 0;
    };
    // One key for each keysym, looked up in every group, the active one first; empty when a
    // keysym has no key.
    QList<Key> keysOf(const QList<quint32> &keysyms, quint8 activeGroup) const;
    bool send(const QList<quint8> &keycodes);

    std::unique_ptr<XcbConnection> m_x;
    bool m_hasXkb = false;
};
