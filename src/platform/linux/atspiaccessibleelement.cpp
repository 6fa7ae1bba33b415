/*
 * Reads and writes one AT-SPI object over D-Bus: its role, text, selection and states, plus writes
 * of text, selection and caret. Every call goes through bus(), which uses the application's own
 * connection while it stays connected and the shared bus otherwise. Answered reads are kept in
 * mutable optionals: the interfaces for the element's whole life, and the states, text and native
 * selection until a write clears them. Selection offsets arrive in the toolkit's unit and are
 * converted to UTF-16 against the text, so readSelectedTextRange first asks for the selection
 * count, caret and text in one round trip, then nativeSelection and readText fetch whatever did
 * not come. Setters write through writeCall, editCall or writeThenRead, then check the result by
 * reading value() again.
 */
#include "atspiaccessibleelement.h"

#include "textoffsets.h"

#include <QDBusArgument>
#include <QDBusVariant>
#include <atspi/atspi-constants.h>

namespace
{
const QString accessibleInterface = QStringLiteral("org.a11y.atspi.Accessible");
const QString textInterface = QStringLiteral("org.a11y.atspi.Text");
const QString editableTextInterface = QStringLiteral("org.a11y.atspi.EditableText");
const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");

// GetState's au: bit n = state n.
quint64 stateBits(const QVariant &argument)
{
    // The state set is a list of 32-bit words, low word first: words {0x2, 0x1} set bits 1 and 32.
    // Words past the second are ignored, and an empty list gives 0, so no state is set.
    const auto words = qdbus_cast<QList<uint>>(argument);
    quint64 bits = 0;
    for (qsizetype i = 0; i < words.size() && i < 2; ++i) {
        bits |= quint64(words.at(i)) << (32 * i);
    }
    return bits;
}
}

// Returns toolkitRoleName whenever no AX role matches. readRole passes an empty string, so an
// empty result means "no mapping". For example, TEXT that is neither editable nor single-line
// returns the toolkit name.
QString axRoleName(int atspiRole, bool editable, bool singleLine, const QString &toolkitRoleName)
{
    switch (atspiRole) {
    case ATSPI_ROLE_ENTRY:
    case ATSPI_ROLE_PASSWORD_TEXT:
        return u"AXTextField"_qs;
    case ATSPI_ROLE_COMBO_BOX:
        return u"AXComboBox"_qs;
    case ATSPI_ROLE_TEXT:
        if (editable && singleLine) {
            return u"AXTextField"_qs;
        }
        // Editable multi-line TEXT falls into the shared check below and becomes AXTextArea.
        [[fallthrough]];
    case ATSPI_ROLE_DOCUMENT_TEXT:
    case ATSPI_ROLE_PARAGRAPH:
        if (editable && !singleLine) {
            return u"AXTextArea"_qs;
        }
        break;
    default:
        break;
    }
    return toolkitRoleName;
}

// m_peer is built from m_bus and m_object, so both must stay declared before m_peer to be
// initialised first.
AtspiAccessibleElement::AtspiAccessibleElement(AtspiConnection bus, AtspiReference object, OffsetUnit unit)
    : m_bus(std::move(bus)), m_object(std::move(object)), m_unit(unit), m_peer(m_bus.peerOf(m_object.service))
{ }

const AtspiConnection &AtspiAccessibleElement::bus() const
{
    // This is checked on every call, so once the peer drops mid-request, the remaining calls go
    // over the bus.
    return m_peer && m_peer->isConnected() ? *m_peer : m_bus;
}

std::optional<quint64> AtspiAccessibleElement::readStates() const
{
    // A failed read leaves m_states empty, so the next call asks again.
    if (!m_states) {
        m_states = bus().states(m_object);
    }
    return m_states;
}

bool AtspiAccessibleElement::hasState(int state) const
{
    const auto states = readStates();
    // Returns false both when the state is unset and when the states could not be read. state must
    // be below 64.
    return states && (*states & (quint64(1) << state));
}

std::optional<bool> AtspiAccessibleElement::hasInterface(const QString &interface) const
{
    if (!m_interfaces) {
        m_interfaces = bus().interfaces(m_object);
        // An unanswered read is not kept and returns none, not false.
        if (!m_interfaces) {
            return std::nullopt;
        }
    }
    return m_interfaces->contains(interface);
}

std::optional<QDBusMessage> AtspiAccessibleElement::textCall(const QString &method, const QVariantList &arguments) const
{
    // An unknown interface counts as absent here, and no call is sent.
    if (!hasInterface(textInterface).value_or(false)) {
        return std::nullopt;
    }
    return bus().call(m_object, textInterface, method, arguments);
}

std::optional<QDBusMessage> AtspiAccessibleElement::editCall(const QString &method, const QVariantList &arguments)
{
    return writeCall(editableTextInterface, method, arguments);
}

std::optional<QDBusMessage> AtspiAccessibleElement::writeCall(
    const QString &interface, const QString &method, const QVariantList &arguments)
{
    // The caches are cleared before the interface check, so even a refused write drops them.
    // m_interfaces and m_wholeTextToMinusOne survive.
    m_states.reset();
    m_text.reset();
    m_nativeSelection.reset();
    // Only Text writes are checked here. EditableText writes go straight out, and an error reply
    // becomes none.
    if (interface == textInterface && !hasInterface(textInterface).value_or(false)) {
        return std::nullopt;
    }
    return bus().call(m_object, interface, method, arguments);
}

std::optional<QDBusMessage> AtspiAccessibleElement::writeThenRead(const QString &method, const QVariantList &arguments)
{
    // When -1 is known not to read the whole text, the paired read would be wasted, so only the
    // write is sent.
    if (!m_wholeTextToMinusOne) {
        return editCall(method, arguments);
    }
    m_states.reset();
    m_text.reset();
    m_nativeSelection.reset();
    // The application handles its calls in their order: the text it answers is the text after
    // the write, and the check costs no wait of its own.
    const auto replies = bus().callTogether(m_object,
        { { editableTextInterface, method, arguments }, { textInterface, QStringLiteral("GetText"), { 0, -1 } } });
    // Reply 1 is the GetText. An empty answer is not kept because it may be the GTK 4 empty reply,
    // so readText later reads by length.
    const auto &text = replies.at(1);
    if (text && !text->arguments().isEmpty() && !text->arguments().constFirst().toString().isEmpty()) {
        m_text = text->arguments().constFirst().toString();
    }
    return replies.at(0);
}

bool AtspiAccessibleElement::answeredTrue(const std::optional<QDBusMessage> &reply)
{
    // A missing reply or one with no arguments counts as false.
    return reply && !reply->arguments().isEmpty() && reply->arguments().constFirst().toBool();
}

AttributeRead<QString> AtspiAccessibleElement::readRole() const
{
    // Each wait is a round trip to the application: the states, which decide the text roles,
    // come with the role.
    QList<AtspiCall> calls { { accessibleInterface, QStringLiteral("GetRole"), {} } };
    // GetState joins the batch only when the states are not already known, so reply 1 exists only
    // then.
    if (!m_states) {
        calls.append({ accessibleInterface, QStringLiteral("GetState"), {} });
    }
    const auto replies = bus().callTogether(m_object, calls);
    if (replies.size() > 1 && replies.at(1) && !replies.at(1)->arguments().isEmpty()) {
        m_states = stateBits(replies.at(1)->arguments().constFirst());
    }
    const auto &role = replies.constFirst();
    if (!role || role->arguments().isEmpty()) {
        return { std::nullopt, false };
    }
    // The toolkit's name only where no role of ours matches.
    const int number = int(role->arguments().constFirst().toUInt());
    bool editable = false;
    bool singleLine = false;
    // Only the text roles look at states. If the batched GetState failed, readStates asks once
    // more, and unknown states count as neither editable nor single-line.
    if (number == ATSPI_ROLE_TEXT || number == ATSPI_ROLE_DOCUMENT_TEXT || number == ATSPI_ROLE_PARAGRAPH) {
        const quint64 states = readStates().value_or(0);
        editable = states & (quint64(1) << ATSPI_STATE_EDITABLE);
        singleLine = states & (quint64(1) << ATSPI_STATE_SINGLE_LINE);
    }
    const QString ours = axRoleName(number, editable, singleLine, QString());
    if (!ours.isEmpty()) {
        return { ours };
    }
    // A second round trip, taken only for roles with no AX mapping.
    const auto name = bus().call(m_object, accessibleInterface, QStringLiteral("GetRoleName"));
    if (!name || name->arguments().isEmpty()) {
        return { std::nullopt, false };
    }
    return { name->arguments().constFirst().toString() };
}

AttributeRead<QString> AtspiAccessibleElement::readText() const
{
    const std::optional<bool> hasText = hasInterface(textInterface);
    // An unanswered interface read is reported as unanswered, unlike an element known to have no
    // Text interface, which gets an empty result.
    if (!hasText) {
        return { std::nullopt, false };
    }
    if (!*hasText) {
        return {};
    }
    if (m_text) {
        return { m_text };
    }
    // The end offset -1 is the end of the text in GTK 3 and Qt: one call instead of two. GTK 4's
    // entry answers an empty text to it, so an empty answer is checked against the length.
    if (m_wholeTextToMinusOne) {
        const auto whole = textCall(QStringLiteral("GetText"), { 0, -1 });
        if (!whole || whole->arguments().isEmpty()) {
            return { std::nullopt, false };
        }
        if (!whole->arguments().constFirst().toString().isEmpty()) {
            m_text = whole->arguments().constFirst().toString();
            return { m_text };
        }
    }
    // Reached when -1 is unreliable or answered an empty text.
    const auto count = bus().property(m_object, textInterface, QStringLiteral("CharacterCount"));
    if (!count) {
        return { std::nullopt, false };
    }
    // A negative count gives no text.
    if (count->toInt() < 0) {
        return {};
    }
    // A zero count is cached as the empty text and leaves the -1 flag set, since -1 answered
    // correctly.
    if (count->toInt() == 0) {
        m_text = QString();
        return { m_text };
    }
    // A positive count after an empty -1 answer proves -1 misreads here. Example: GetText(0,-1)
    // returns "", CharacterCount is 3, so the flag is cleared and GetText(0,3) returns "abc".
    m_wholeTextToMinusOne = false;
    const auto text = textCall(QStringLiteral("GetText"), { 0, count->toInt() });
    if (!text || text->arguments().isEmpty()) {
        return { std::nullopt, false };
    }
    m_text = text->arguments().constFirst().toString();
    return { m_text };
}

std::optional<QString> AtspiAccessibleElement::value() const
{
    return readText().value;
}

AttributeRead<TextRange> AtspiAccessibleElement::nativeSelection() const
{
    // A call that got no answer leaves the selection unknown: the caret alone, or no caret at
    // all, would put the words beside a selection they were meant to replace.
    const std::optional<bool> hasText = hasInterface(textInterface);
    if (!hasText) {
        return { std::nullopt, false };
    }
    if (!*hasText) {
        return {};
    }
    if (m_nativeSelection) {
        return { m_nativeSelection };
    }
    const auto selections = textCall(QStringLiteral("GetNSelections"));
    if (!selections || selections->arguments().isEmpty()) {
        return { std::nullopt, false };
    }
    // Only the first selection (index 0) is read.
    if (selections->arguments().constFirst().toInt() > 0) {
        const auto range = textCall(QStringLiteral("GetSelection"), { 0 });
        if (!range || range->arguments().size() < 2) {
            return { std::nullopt, false };
        }
        const qint64 first = range->arguments().at(0).toInt();
        const qint64 second = range->arguments().at(1).toInt();
        // The two offsets can come in either order: (7,3) becomes location 3, length 4.
        const qint64 start = std::min(first, second);
        m_nativeSelection = TextRange { start, std::max(first, second) - start };
        return { m_nativeSelection };
    }
    // With no selection, the caret becomes an empty range at its offset.
    const auto caret = bus().property(m_object, textInterface, QStringLiteral("CaretOffset"));
    if (!caret) {
        return { std::nullopt, false };
    }
    // A negative caret means no caret: the read was answered, but there is no range.
    if (caret->toInt() < 0) {
        return {};
    }
    m_nativeSelection = TextRange { caret->toInt(), 0 };
    return { m_nativeSelection };
}

qint64 AtspiAccessibleElement::toUtf16(const QString &text, qint64 native) const
{
    // Offsets in UTF-16 units pass through unchanged; code-point offsets are converted against
    // text.
    return m_unit == OffsetUnit::Utf16 ? native : TextOffsets::codePointsToUtf16(text, native);
}

qint64 AtspiAccessibleElement::toNative(const QString &text, qint64 utf16) const
{
    return m_unit == OffsetUnit::Utf16 ? utf16 : TextOffsets::utf16ToCodePoints(text, utf16);
}

std::optional<QString> AtspiAccessibleElement::selectedText() const
{
    const auto current = value();
    const auto range = selectedTextRange();
    if (!current || !range) {
        return std::nullopt;
    }
    // The range is in UTF-16 units, so it indexes the QString directly.
    return current->mid(range->location, range->length);
}

bool AtspiAccessibleElement::readSelectionAndText() const
{
    // The batch is skipped when anything it would bring is already known, when -1 is unreliable,
    // or when the element is known to lack Text. true means "go on with single reads".
    if (m_nativeSelection || m_text || !m_wholeTextToMinusOne
        || (m_interfaces && !m_interfaces->contains(textInterface))) {
        return true;
    }
    QList<AtspiCall> calls { { textInterface, QStringLiteral("GetNSelections"), {} },
        { propertiesInterface, QStringLiteral("Get"), { textInterface, QStringLiteral("CaretOffset") } },
        { textInterface, QStringLiteral("GetText"), { 0, -1 } } };
    if (!m_interfaces) {
        // Prepending GetInterfaces shifts the other replies by one, and first below absorbs that
        // shift.
        calls.prepend({ accessibleInterface, QStringLiteral("GetInterfaces"), {} });
    }
    const auto replies = bus().callTogether(m_object, calls);
    // first is 1 when GetInterfaces was asked for, else 0.
    const qsizetype first = replies.size() - 3;
    if (first > 0) {
        // An unanswered GetInterfaces returns false, even if other replies came.
        if (!replies.constFirst() || replies.constFirst()->arguments().isEmpty()) {
            return false;
        }
        m_interfaces = qdbus_cast<QStringList>(replies.constFirst()->arguments().constFirst());
        // m_interfaces is now kept without Text, so later reads stop at once.
        if (!m_interfaces->contains(textInterface)) {
            return true; // the Text calls answered errors
        }
    }
    if (!replies.at(first) && !replies.at(first + 1) && !replies.at(first + 2)) {
        return false; // busy or gone: asking again now would wait as long again
    }
    // What did not come is read again by the one who needs it.
    const auto &selections = replies.at(first);
    const auto &caret = replies.at(first + 1);
    // The caret is kept only when the count is exactly 0. A positive count is left for
    // nativeSelection to read with GetSelection.
    if (selections && !selections->arguments().isEmpty() && selections->arguments().constFirst().toInt() == 0 && caret
        && !caret->arguments().isEmpty()) {
        // Properties.Get wraps the value in a variant, which is unwrapped here.
        const int offset = caret->arguments().constFirst().value<QDBusVariant>().variant().toInt();
        // A negative caret is not kept, so nativeSelection asks again and reports no caret.
        if (offset >= 0) {
            m_nativeSelection = TextRange { offset, 0 };
        }
    }
    const auto &text = replies.at(first + 2);
    if (text && !text->arguments().isEmpty()) {
        // An empty text is not kept, so readText reads it by CharacterCount.
        if (text->arguments().constFirst().toString().isEmpty()) {
            m_wholeTextToMinusOne = false; // the length tells whether it is empty (GTK 4)
        } else {
            m_text = text->arguments().constFirst().toString();
        }
    }
    return true;
}

AttributeRead<TextRange> AtspiAccessibleElement::readSelectedTextRange() const
{
    // The caret and the text in one wait; a selection or an empty text take one more.
    if (!readSelectionAndText()) {
        return { std::nullopt, false };
    }
    const AttributeRead<TextRange> native = nativeSelection();
    if (!native.value) {
        return native;
    }
    // The text converts the offsets: without it the range is as unknown as the text.
    const AttributeRead<QString> current = readText();
    if (!current.value) {
        // The text's answered status passes through, so a text that was answered but absent is not
        // reported as unanswered.
        return { std::nullopt, current.answered };
    }
    const qint64 start = toUtf16(*current.value, native.value->location);
    // The end is converted on its own, because a native length can span characters of different
    // UTF-16 widths: native {1,2} gives start toUtf16(1) and end toUtf16(3).
    const qint64 end = toUtf16(*current.value, native.value->location + native.value->length);
    return { TextRange { start, end - start } };
}

bool AtspiAccessibleElement::isSelectedTextSettable() const
{
    // A read-only GTK entry still has the EditableText interface but ignores writes.
    return hasInterface(editableTextInterface).value_or(false) && hasState(ATSPI_STATE_EDITABLE);
}

std::optional<bool> AtspiAccessibleElement::isEditable() const
{
    const auto states = readStates();
    // Unlike hasState, unanswered states stay none here rather than counting as false.
    if (!states) {
        return std::nullopt;
    }
    return bool(*states & (quint64(1) << ATSPI_STATE_EDITABLE));
}

bool AtspiAccessibleElement::setSelectedText(const QString &text)
{
    if (!isSelectedTextSettable()) {
        return false;
    }
    // The text and native selection from before the write are both needed to build the expected
    // result.
    const auto before = value();
    const auto native = nativeSelection().value;
    if (!before || !native) {
        return false;
    }
    // DeleteText runs only for a non-empty selection and takes native start and end. If the insert
    // then fails, this returns false with the selection already deleted.
    if (native->length > 0
        && !answeredTrue(editCall(
            QStringLiteral("DeleteText"), { int(native->location), int(native->location + native->length) }))) {
        return false;
    }
    // The length is counted in the insertion unit: "é" is 1 in UTF-16 and 2 in UTF-8 bytes.
    const int length = m_unit == OffsetUnit::Utf16 ? int(text.size()) : int(text.toUtf8().size());
    // writeThenRead may leave the text after the write in m_text, so the check below can cost no
    // extra call.
    if (!answeredTrue(writeThenRead(QStringLiteral("InsertText"), { int(native->location), text, length }))) {
        return false;
    }
    // The toolkits answer true even when they ignored the write; the text itself tells.
    const qint64 start = toUtf16(*before, native->location);
    const qint64 end = toUtf16(*before, native->location + native->length);
    // Example: before "hello", native {1,3}, text "EY": start 1, end 4, expected "h"+"EY"+"o" =
    // "hEYo".
    const QString expected = before->left(start) + text + before->mid(end);
    return value() == expected;
}

bool AtspiAccessibleElement::setSelectedTextRange(TextRange range)
{
    const auto current = value();
    if (!current) {
        return false;
    }
    // The current text is needed to convert the UTF-16 range into native offsets.
    const int start = int(toNative(*current, range.location));
    const int end = int(toNative(*current, range.location + range.length));
    // An empty or reversed range puts the caret at start instead: {4,0} becomes SetCaretOffset(4)
    // in native units.
    if (end <= start) {
        return answeredTrue(writeCall(textInterface, QStringLiteral("SetCaretOffset"), { start }));
    }
    // Unknown whether a selection exists: adding one beside it would leave two.
    const auto selections = textCall(QStringLiteral("GetNSelections"));
    if (!selections || selections->arguments().isEmpty()) {
        return false;
    }
    const bool hasSelection = selections->arguments().constFirst().toInt() > 0;
    // SetSelection 0 replaces the existing first selection; AddSelection is used when there is
    // none.
    return hasSelection ? answeredTrue(writeCall(textInterface, QStringLiteral("SetSelection"), { 0, start, end }))
                        : answeredTrue(writeCall(textInterface, QStringLiteral("AddSelection"), { start, end }));
}

bool AtspiAccessibleElement::setValue(const QString &newValue)
{
    if (!isSelectedTextSettable()) {
        return false;
    }
    // value() is read again only after a true answer. editCall cleared m_text, so that read asks
    // the application.
    return answeredTrue(editCall(QStringLiteral("SetTextContents"), { newValue })) && value() == newValue;
}
