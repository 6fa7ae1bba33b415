#pragma once

#include "accessibleelement.h"

// Our own focused item, read from Qt directly: querying our own process over AT-SPI from the
// GUI thread would block on ourselves. It reports only whether it takes text; writes fail, so
// text for our own windows is pasted.
class OwnProcessElement : public AccessibleElement
{
public:
    AttributeRead<QString> readRole() const override;
    std::optional<QString> value() const override
    {
        return std::nullopt;
    }
    std::optional<QString> selectedText() const override
    {
        return std::nullopt;
    }
    AttributeRead<TextRange> readSelectedTextRange() const override
    {
        return {};
    }
    bool isSelectedTextSettable() const override
    {
        return false;
    }
    std::optional<bool> isEditable() const override;
    bool setSelectedText(const QString &) override
    {
        return false;
    }
    bool setSelectedTextRange(TextRange) override
    {
        return false;
    }
    bool setValue(const QString &) override
    {
        return false;
    }

private:
    static bool focusTakesText();
};
