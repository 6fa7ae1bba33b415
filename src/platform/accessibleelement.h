#pragma once

#include <QString>
#include <optional>

// A stretch of text in UTF-16 code units, as QString counts.
struct TextRange {
    qint64 location = 0;
    qint64 length = 0;
    bool operator==(const TextRange &) const = default;
};

// An attribute as read from an element: its value; none because the element has no such
// attribute; or none because the element did not answer (busy, hung, gone), which says nothing
// about what the element has.
template<typename T> struct AttributeRead {
    std::optional<T> value;
    bool answered = true;
    bool operator==(const AttributeRead &) const = default;
};

// One element of another application's accessibility tree, read and written through the
// attributes the insertion rules use. Positions are UTF-16 code units whatever the toolkit counts.
class AccessibleElement
{
public:
    virtual ~AccessibleElement() = default;

    // "AXTextField", "AXTextArea", "AXComboBox", "AXSearchField", or the toolkit's own role name;
    // none for an element without a role and for one that did not answer alike.
    std::optional<QString> role() const
    {
        return readRole().value;
    }
    virtual AttributeRead<QString> readRole() const = 0;
    // The element's whole text; none when it has no text.
    virtual std::optional<QString> value() const = 0;
    virtual std::optional<QString> selectedText() const = 0;
    // The selection, or the caret as an empty range; none for a field without a caret and for an
    // element that did not answer alike.
    std::optional<TextRange> selectedTextRange() const
    {
        return readSelectedTextRange().value;
    }
    virtual AttributeRead<TextRange> readSelectedTextRange() const = 0;
    virtual bool isSelectedTextSettable() const = 0;
    virtual std::optional<bool> isEditable() const = 0;

    // Each write reports success only when the element holds the written text afterwards.
    virtual bool setSelectedText(const QString &text) = 0;
    virtual bool setSelectedTextRange(TextRange range) = 0;
    virtual bool setValue(const QString &value) = 0;
};
