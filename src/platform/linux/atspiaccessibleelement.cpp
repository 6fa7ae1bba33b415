#include "atspiaccessibleelement.h"

#include "textoffsets.h"

#include <atspi/atspi.h>
#include <memory>

namespace
{
struct GErrorGuard {
    GError *error = nullptr;
    ~GErrorGuard()
    {
        if (error) {
            g_error_free(error);
        }
    }
    bool failed() const
    {
        return error != nullptr;
    }
};

template<typename T> struct GObjectPtr {
    T *object;
    explicit GObjectPtr(T *o) : object(o)
    { }
    ~GObjectPtr()
    {
        if (object) {
            g_object_unref(object);
        }
    }
    GObjectPtr(const GObjectPtr &) = delete;
    GObjectPtr &operator=(const GObjectPtr &) = delete;
    T *get() const
    {
        return object;
    }
    explicit operator bool() const
    {
        return object != nullptr;
    }
};
}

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

AtspiAccessibleElement::AtspiAccessibleElement(AtspiAccessible *accessible, OffsetUnit unit)
    : m_accessible(static_cast<AtspiAccessible *>(g_object_ref(accessible))), m_unit(unit)
{ }

AtspiAccessibleElement::~AtspiAccessibleElement()
{
    g_object_unref(m_accessible);
}

bool AtspiAccessibleElement::hasState(int state) const
{
    GObjectPtr<AtspiStateSet> states(atspi_accessible_get_state_set(m_accessible));
    return states && atspi_state_set_contains(states.get(), AtspiStateType(state));
}

std::optional<QString> AtspiAccessibleElement::role() const
{
    GErrorGuard guard;
    const AtspiRole role = atspi_accessible_get_role(m_accessible, &guard.error);
    if (guard.failed()) {
        return std::nullopt;
    }
    GErrorGuard nameGuard;
    gchar *name = atspi_accessible_get_role_name(m_accessible, &nameGuard.error);
    const QString toolkitName = QString::fromUtf8(name);
    g_free(name);
    return axRoleName(role, hasState(ATSPI_STATE_EDITABLE), hasState(ATSPI_STATE_SINGLE_LINE), toolkitName);
}

std::optional<QString> AtspiAccessibleElement::value() const
{
    GObjectPtr<AtspiText> text(atspi_accessible_get_text_iface(m_accessible));
    if (!text) {
        return std::nullopt;
    }
    GErrorGuard countGuard;
    const gint count = atspi_text_get_character_count(text.get(), &countGuard.error);
    if (countGuard.failed() || count < 0) {
        return std::nullopt;
    }
    GErrorGuard guard;
    gchar *content = atspi_text_get_text(text.get(), 0, count, &guard.error);
    if (guard.failed()) {
        g_free(content);
        return std::nullopt;
    }
    QString result = QString::fromUtf8(content);
    g_free(content);
    return result;
}

std::optional<TextRange> AtspiAccessibleElement::nativeSelection() const
{
    GObjectPtr<AtspiText> text(atspi_accessible_get_text_iface(m_accessible));
    if (!text) {
        return std::nullopt;
    }
    GErrorGuard countGuard;
    const gint selections = atspi_text_get_n_selections(text.get(), &countGuard.error);
    if (!countGuard.failed() && selections > 0) {
        GErrorGuard guard;
        AtspiRange *range = atspi_text_get_selection(text.get(), 0, &guard.error);
        if (!guard.failed() && range) {
            const qint64 start = std::min(range->start_offset, range->end_offset);
            const qint64 end = std::max(range->start_offset, range->end_offset);
            g_free(range);
            return TextRange { start, end - start };
        }
        g_free(range);
    }
    GErrorGuard caretGuard;
    const gint caret = atspi_text_get_caret_offset(text.get(), &caretGuard.error);
    if (caretGuard.failed() || caret < 0) {
        return std::nullopt;
    }
    return TextRange { caret, 0 };
}

qint64 AtspiAccessibleElement::toUtf16(const QString &text, qint64 native) const
{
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
    return current->mid(range->location, range->length);
}

std::optional<TextRange> AtspiAccessibleElement::selectedTextRange() const
{
    const auto native = nativeSelection();
    const auto current = value();
    if (!native || !current) {
        return std::nullopt;
    }
    const qint64 start = toUtf16(*current, native->location);
    const qint64 end = toUtf16(*current, native->location + native->length);
    return TextRange { start, end - start };
}

bool AtspiAccessibleElement::isSelectedTextSettable() const
{
    // A read-only GTK entry still has the EditableText interface but ignores writes.
    GObjectPtr<AtspiEditableText> editable(atspi_accessible_get_editable_text_iface(m_accessible));
    return editable && hasState(ATSPI_STATE_EDITABLE);
}

std::optional<bool> AtspiAccessibleElement::isEditable() const
{
    GObjectPtr<AtspiStateSet> states(atspi_accessible_get_state_set(m_accessible));
    if (!states) {
        return std::nullopt;
    }
    return bool(atspi_state_set_contains(states.get(), ATSPI_STATE_EDITABLE));
}

bool AtspiAccessibleElement::setSelectedText(const QString &text)
{
    if (!isSelectedTextSettable()) {
        return false;
    }
    GObjectPtr<AtspiEditableText> editable(atspi_accessible_get_editable_text_iface(m_accessible));
    const auto before = value();
    const auto native = nativeSelection();
    if (!editable || !before || !native) {
        return false;
    }
    if (native->length > 0) {
        GErrorGuard guard;
        const gboolean deleted = atspi_editable_text_delete_text(
            editable.get(), gint(native->location), gint(native->location + native->length), &guard.error);
        if (guard.failed() || !deleted) {
            return false;
        }
    }
    const QByteArray utf8 = text.toUtf8();
    const gint length = m_unit == OffsetUnit::Utf16 ? gint(text.size()) : gint(utf8.size());
    GErrorGuard guard;
    const gboolean inserted = atspi_editable_text_insert_text(
        editable.get(), gint(native->location), utf8.constData(), length, &guard.error);
    if (guard.failed() || !inserted) {
        return false;
    }
    // The toolkits answer true even when they ignored the write; the text itself tells.
    const qint64 start = toUtf16(*before, native->location);
    const qint64 end = toUtf16(*before, native->location + native->length);
    const QString expected = before->left(start) + text + before->mid(end);
    return value() == expected;
}

bool AtspiAccessibleElement::setSelectedTextRange(TextRange range)
{
    GObjectPtr<AtspiText> text(atspi_accessible_get_text_iface(m_accessible));
    const auto current = value();
    if (!text || !current) {
        return false;
    }
    const qint64 start = toNative(*current, range.location);
    const qint64 end = toNative(*current, range.location + range.length);
    GErrorGuard guard;
    if (end <= start) {
        return atspi_text_set_caret_offset(text.get(), gint(start), &guard.error) && !guard.failed();
    }
    GErrorGuard countGuard;
    const gint selections = atspi_text_get_n_selections(text.get(), &countGuard.error);
    const gboolean done = selections > 0 ? atspi_text_set_selection(text.get(), 0, gint(start), gint(end), &guard.error)
                                         : atspi_text_add_selection(text.get(), gint(start), gint(end), &guard.error);
    return done && !guard.failed();
}

bool AtspiAccessibleElement::setValue(const QString &newValue)
{
    GObjectPtr<AtspiEditableText> editable(atspi_accessible_get_editable_text_iface(m_accessible));
    if (!editable || !hasState(ATSPI_STATE_EDITABLE)) {
        return false;
    }
    GErrorGuard guard;
    const gboolean done
        = atspi_editable_text_set_text_contents(editable.get(), newValue.toUtf8().constData(), &guard.error);
    return done && !guard.failed() && value() == newValue;
}
