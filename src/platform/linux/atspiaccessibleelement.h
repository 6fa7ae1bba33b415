#pragma once

#include "accessibleelement.h"
#include "atspiconnection.h"

#include <QStringList>
#include <optional>

// The AX role name for an AT-SPI role and states: a GTK3 entry is TEXT + SINGLE_LINE, a Qt
// QLineEdit plain TEXT + EDITABLE. Other roles keep the toolkit's role name.
QString axRoleName(int atspiRole, bool editable, bool singleLine, const QString &toolkitRoleName);

// An AT-SPI element. GTK counts offsets in code points and insertion lengths in UTF-8 bytes;
// Qt 6.4 counts both in UTF-16 code units (its adaptor passes QString positions through).
// Each read and write is a blocking call: use it off the GUI thread. An element serves one
// request: the text, the selection and the states it read are kept until its next write, so a
// write and its check cost only the calls that change or prove something.
class AtspiAccessibleElement : public AccessibleElement
{
public:
    enum class OffsetUnit { CodePoints, Utf16 };

    AtspiAccessibleElement(AtspiConnection bus, AtspiReference object, OffsetUnit unit);

    AttributeRead<QString> readRole() const override;
    std::optional<QString> value() const override;
    std::optional<QString> selectedText() const override;
    AttributeRead<TextRange> readSelectedTextRange() const override;
    bool isSelectedTextSettable() const override;
    std::optional<bool> isEditable() const override;
    bool setSelectedText(const QString &text) override;
    bool setSelectedTextRange(TextRange range) override;
    bool setValue(const QString &value) override;

private:
    bool hasState(int state) const;
    // None when the element did not answer: a busy application is not one without the interface.
    std::optional<bool> hasInterface(const QString &interface) const;
    std::optional<QDBusMessage> textCall(const QString &method, const QVariantList &arguments = {}) const;
    std::optional<QDBusMessage> editCall(const QString &method, const QVariantList &arguments);
    // A call that may change the field: whatever it answers, the reads before it are stale.
    std::optional<QDBusMessage> writeCall(
        const QString &interface, const QString &method, const QVariantList &arguments);
    std::optional<quint64> readStates() const;
    // An EditableText write with the text read right behind it, both sent at once.
    std::optional<QDBusMessage> writeThenRead(const QString &method, const QVariantList &arguments);
    // The boolean a write answered; false on an error.
    static bool answeredTrue(const std::optional<QDBusMessage> &reply);
    // Native offsets <-> UTF-16 offsets of `text`.
    qint64 toUtf16(const QString &text, qint64 native) const;
    qint64 toNative(const QString &text, qint64 utf16) const;
    AttributeRead<QString> readText() const;
    AttributeRead<TextRange> nativeSelection() const;
    // Asks for the selection count, the caret and the text at once, keeping what came; false
    // when nothing came.
    bool readSelectionAndText() const;

    // The application's own connection where it has one, else the bus.
    const AtspiConnection &bus() const;

    AtspiConnection m_bus;
    AtspiReference m_object;
    OffsetUnit m_unit;
    std::optional<AtspiConnection> m_peer;
    // Read once it has answered: an element does not change its interfaces.
    mutable std::optional<QStringList> m_interfaces;
    // Answered reads since the last write; a read that got no answer is never kept.
    mutable std::optional<quint64> m_states;
    mutable std::optional<QString> m_text;
    mutable std::optional<TextRange> m_nativeSelection;
    // Whether GetText's end offset -1 reads to the end here; learned at the first text.
    mutable bool m_wholeTextToMinusOne = true;
};
