#pragma once

#include "clipboardservice.h"

// QClipboard's CLIPBOARD selection. On X11 Qt serves the text to other applications from the
// GUI thread's event loop, so nothing may block that loop while a target pastes.
class QtClipboardService : public ClipboardService
{
    Q_OBJECT
public:
    using ClipboardService::ClipboardService;

    std::optional<QString> text() const override;
    void setText(const QString &text) override;
    void clear() override;
    bool holdsOwnText(const QString &text) const override;
};
