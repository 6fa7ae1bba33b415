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
    void setText(const QString &text) override
    {
        content = text;
        ownedByUs = true;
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
};
