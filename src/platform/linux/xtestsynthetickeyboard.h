#pragma once

#include "synthetickeyboard.h"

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
    bool postPasteKeystroke() override;

private:
    quint8 keycodeOf(quint32 keysym) const;

    std::unique_ptr<XcbConnection> m_x;
};
