#pragma once

#include "platform/clipboardservice.h"

class FakeClipboardService : public ClipboardService
{
    Q_OBJECT
public:
    using ClipboardService::ClipboardService;

    std::optional<QString> text() const override
    {
        return content;
    }
    QCoro::Task<bool> setText(QString text) override
    {
        if (!setTextSucceeds) {
            co_return false;
        }
        content = text;
        ownedByUs = true;
        co_return true;
    }
    void clear() override
    {
        content.reset();
    }
    bool holdsOwnText(const QString &text) const override
    {
        return ownedByUs && content == text;
    }
    // Another application copies something.
    void copyFromElsewhere(const QString &text)
    {
        content = text;
        ownedByUs = false;
    }

    std::optional<QString> content;
    bool ownedByUs = false;
    bool setTextSucceeds = true;
};
