#pragma once

#include "clipboardservice.h"

// QClipboard's CLIPBOARD selection. On X11 Qt serves the text to other applications from the
// GUI thread's event loop, so nothing may block that loop while a target pastes.
// Qt claims the selection with the last server time it has seen; when another client took the
// clipboard later, the X server ignores the claim (ICCCM). setText() then hands Qt a fresh
// server time (a property change on the root window, whose notification Qt reads) and retries.
class QtClipboardService : public ClipboardService
{
    Q_OBJECT
public:
    using ClipboardService::ClipboardService;

    std::optional<QString> text() const override;
    QCoro::Task<bool> setText(QString text) override;
    void clear() override;
    bool holdsOwnText(const QString &text) const override;
};
